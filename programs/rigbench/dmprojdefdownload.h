#pragma once
// The two downloads of the project defaults into every IP controller that
// follows them, one controller per step:
// - TDM_DownloadDefGLTransForm: the default guard-unit call order GL1..GL8
//   into parameters 27, 31, ... 55 of the IP controllers (door-station and
//   common-door-station) whose FUsedDefGLTrans is set;
// - TDM_DownloadDefEventUpForm: the event-upload targets EventUpIP1..4 into
//   parameters 104..107 of the M7 controllers whose FUseDefEventUp is set.
// Each step checks the controller (online and model) and writes all values
// in one parameter-set request; the definitions come from the controller's
// own parameter table. Offline controllers, another model, a missing
// definition or an unanswered write are logged; the download goes on.

#include "deviceitem.h"
#include "dmdownloadform.h"

#include <QList>

#include <functional>

class TDM_BaseProjDefDownloadForm : public TDM_BaseDownloadForm {
    Q_OBJECT

public:
    explicit TDM_BaseProjDefDownloadForm(QWidget *owner = nullptr);

    TDeviceItemList FControllers;
    int FCurrIndex = 0;
    QList<int> FValues;        // in the order of FParamIndexes
    QList<int> FParamIndexes;  // 27, 31, ... or 104..107

protected:
    // The enabled top devices that match become the controllers (the
    // project record and the values are read by the derived window).
    void LoadControllers(const std::function<bool(const TDeviceItem &)> &match);
    void DoDownloadStep() override;
    bool HasMoreSteps() const override { return FCurrIndex < FControllers.Count(); }
    void FormActivate() override;
    virtual QString WriteFailText() const = 0;

private:
    void DownloadOne(const TDeviceItem &controller);
};

class TDM_DownloadDefGLTransForm : public TDM_BaseProjDefDownloadForm {
    Q_OBJECT

public:
    explicit TDM_DownloadDefGLTransForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;

protected:
    QString WriteFailText() const override;
    QString SuccessText() const override;
};

class TDM_DownloadDefEventUpForm : public TDM_BaseProjDefDownloadForm {
    Q_OBJECT

public:
    explicit TDM_DownloadDefEventUpForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;

protected:
    QString WriteFailText() const override;
    QString SuccessText() const override;
};

#pragma once
// TDM_BaseDownloadForm: the window of a download that visits many devices,
// one step per 50 ms tick (TStepRunner): the tip line with the device in
// progress, the progress bar, Stop, and the log of failures, one line per
// failure: the device's name, its IP in brackets, ": " and the message.
//
// A derived window builds its work when it is created, does one step in
// DoDownloadStep and says in HasMoreSteps whether another follows (asked
// after every step, also after one that raised). The download starts at
// the first showing. At its end the window shows the log in an error box,
// or SuccessText() in an information box when the log is empty (only while
// FShowResult is set; an opener that merges the logs clears it), and closes
// with OK. Stop closes at once with Cancel; the close box and Escape ask
// "Do you want stop this downloading?" while the download runs.

#include "baseform.h"
#include "steprunner.h"

#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class TDeviceItem;

class TDM_BaseDownloadForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDM_BaseDownloadForm(QWidget *owner = nullptr);

    QLabel *Label_TipCaption = nullptr;
    QLabel *Label_Tip = nullptr;
    QLabel *Label_Progress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Btn_Stop = nullptr;
    TStepRunner *DownloadTimer = nullptr;

    QStringList FLogList;
    bool FShowResult = true;
    bool FFirstActive = true;

    void ApplyLanguage() override;
    // One log line for the device.
    void AddLog(const TDeviceItem &device, const QString &message);
    // The whole log, one line per text line, in an error box (no abort).
    void ShowLog() const;
    void ShowTip(const QString &text);
    void StepProgress(int by = 1);

    void Btn_StopClick();
    // The close box and Escape: asks while the download runs.
    void reject() override;

protected:
    virtual void DoDownloadStep() = 0;
    virtual bool HasMoreSteps() const = 0;
    // The information box of a run without log lines.
    virtual QString SuccessText() const;
    // The first showing starts the download.
    virtual void FormActivate();
    void showEvent(QShowEvent *event) override;

private:
    void DownloadEnded(TStepRunner::TEnd end);
};

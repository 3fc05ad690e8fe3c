#pragma once
// TSYS_DataClearForm: the data-clear dialog: a range of days, the kinds of
// record to delete, and "Clear".

#include "baseform.h"
#include "dbconnection.h"
#include "sysdataclear.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class TTipSteps;

class TSYS_DataClearForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TSYS_DataClearForm(TMyADOConnection &db, QWidget *owner = nullptr);

    QLabel *Label_ClearDate = nullptr;
    QDateEdit *Edit_ClearDate_Start = nullptr;
    QDateEdit *Edit_ClearDate_End = nullptr;
    QGroupBox *Group_ClearOptions = nullptr;
    QCheckBox *Chk_ClearRecord = nullptr, *Chk_ClearCapture = nullptr, *Chk_ClearCallList = nullptr,
              *chk_ClearAlarm = nullptr, *Chk_ClearEvent = nullptr, *Chk_ClearMessage = nullptr,
              *Chk_ClearPassRecord = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QPushButton *Btn_Close = nullptr;

    // The pause after each step and the tip time; tests make them 0.
    TDataClearJob Job;
    // The ticked steps run from timers, one per tick, the tip showing; the
    // dialog takes no input meanwhile. Finished ends with the success or
    // the error box.
    TTipSteps *Steps = nullptr;

    // An empty date box gives an invalid date.
    static QDate DateOf(const QDateEdit *edit);
    static void SetEmpty(QDateEdit *edit);
    TDataClearOptions Options() const;

    void ApplyLanguage() override;
    void CheckInput();
    // Starts the ticked steps (the input checked and confirmed before).
    void DoClear();
    void Btn_ClearClick();
    // The dialog stays open while the steps run.
    void reject() override;

private:
    TMyADOConnection &FDB;
    QCheckBox *Box(TDataClearStep step) const;
};

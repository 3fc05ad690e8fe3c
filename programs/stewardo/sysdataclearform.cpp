/*
 * Builds the clear dialog and runs the ticked steps from Steps, so the window keeps working
 * between them. A click on Clear passes CheckInput, then the confirmation, then DoClear, which
 * reads the boxes once and queues a ClearStep for each ticked one. The outcome comes back later
 * through the Finished signal. While Steps is running, another click and closing are both ignored.
 */
#include "sysdataclearform.h"

#include "appmessage.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "tipforms.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Both date boxes have this as their minimum and DateOf reads it as no date, so 1 January 1900
// itself cannot be a limit of the range.
const QDate EmptyDate(1900, 1, 1);
}  // namespace

TSYS_DataClearForm::TSYS_DataClearForm(TMyADOConnection &db, QWidget *owner) : TBaseForm(owner), FDB(db)
{
    setObjectName(QStringLiteral("TSYS_DataClearForm"));
    resize(420, 330);
    auto *root = new QVBoxLayout(BKPanel);
    auto *dates = new QHBoxLayout;
    Label_ClearDate = new QLabel(BKPanel);
    Edit_ClearDate_Start = new QDateEdit(BKPanel);
    Edit_ClearDate_End = new QDateEdit(BKPanel);
    for (QDateEdit *e : {Edit_ClearDate_Start, Edit_ClearDate_End}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QtDateTimeFormat(FormatSettings().ShortDateFormat));
        // The lowest date stands for an empty box.
        e->setMinimumDate(EmptyDate);
        // Qt shows this text in place of the minimum date. It has to be a space, as an empty text
        // turns the feature off.
        e->setSpecialValueText(QStringLiteral(" "));
        e->setDate(QDate::currentDate());
    }
    Edit_ClearDate_Start->setObjectName(QStringLiteral("Edit_ClearDate_Start"));
    Edit_ClearDate_End->setObjectName(QStringLiteral("Edit_ClearDate_End"));
    dates->addWidget(Label_ClearDate);
    dates->addWidget(Edit_ClearDate_Start, 1);
    dates->addWidget(new QLabel(QStringLiteral("-"), BKPanel));
    dates->addWidget(Edit_ClearDate_End, 1);
    root->addLayout(dates);

    Group_ClearOptions = new QGroupBox(BKPanel);
    auto *grid = new QGridLayout(Group_ClearOptions);
    // Fills two columns row by row: position 5 goes to row 2, column 1.
    auto makeBox = [&](const char *name, int at) {
        auto *c = new QCheckBox(Group_ClearOptions);
        c->setObjectName(QLatin1String(name));
        grid->addWidget(c, at / 2, at % 2);
        return c;
    };
    Chk_ClearRecord = makeBox("Chk_ClearRecord", 0);
    Chk_ClearCapture = makeBox("Chk_ClearCapture", 1);
    Chk_ClearCallList = makeBox("Chk_ClearCallList", 2);
    chk_ClearAlarm = makeBox("chk_ClearAlarm", 3);
    Chk_ClearEvent = makeBox("Chk_ClearEvent", 4);
    Chk_ClearMessage = makeBox("Chk_ClearMessage", 5);
    Chk_ClearPassRecord = makeBox("Chk_ClearPassRecord", 6);
    root->addWidget(Group_ClearOptions, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Btn_Clear = new QPushButton(BKPanel);
    Btn_Close = new QPushButton(BKPanel);
    // In a QDialog, Enter presses an auto-default button. With this off, Enter in a date box
    // cannot start the clear.
    Btn_Clear->setAutoDefault(false);
    Btn_Close->setAutoDefault(false);
    buttons->addWidget(Btn_Clear);
    buttons->addWidget(Btn_Close);
    root->addLayout(buttons);

    Steps = new TTipSteps(this);
    Steps->Busy = this;
    // A run that ends without success and without an error text shows no box.
    Connect(Steps, &TTipSteps::Finished, this, [](bool ok, const QString &error) {
        if (ok)
            ShowInfo(APP_SYS_Tip_ClearSucceed);
        else if (!error.isEmpty())
            ShowError(error);
    });

    Connect(Btn_Clear, &QAbstractButton::clicked, this, [this] { Btn_ClearClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    ApplyLanguage();
}

void TSYS_DataClearForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_SYS_Caption_ClearData);
    Label_ClearDate->setText(APP_SYS_Label_ClearDate);
    Group_ClearOptions->setTitle(APP_SYS_Label_ClearOptions);
    Chk_ClearRecord->setText(APP_SYS_Label_ClearRecord);
    Chk_ClearCapture->setText(APP_SYS_Label_ClearCapture);
    Chk_ClearCallList->setText(APP_SYS_Label_ClearCallList);
    chk_ClearAlarm->setText(APP_SYS_Label_ClearAlarm);
    Chk_ClearEvent->setText(APP_SYS_Label_ClearEvent);
    Chk_ClearMessage->setText(APP_SYS_Label_ClearMessage);
    Chk_ClearPassRecord->setText(APP_SYS_Label_ClearPassRecord);
    Btn_Clear->setText(APP_SYS_Btn_Clear);
    Btn_Close->setText(APP_Btn_Close);
}

// The invalid date is what TDataClearJob::CheckInput refuses, so a box at its minimum ends in the
// missing-date message.
QDate TSYS_DataClearForm::DateOf(const QDateEdit *edit)
{
    return edit->date() == edit->minimumDate() ? QDate() : edit->date();
}

void TSYS_DataClearForm::SetEmpty(QDateEdit *edit)
{
    edit->setDate(edit->minimumDate());
}

// Options uses the result without a null test, so each step before dcsCount needs a case here and
// a box made in the constructor.
QCheckBox *TSYS_DataClearForm::Box(TDataClearStep step) const
{
    switch (step) {
    case dcsRecord:
        return Chk_ClearRecord;
    case dcsCapture:
        return Chk_ClearCapture;
    case dcsCallList:
        return Chk_ClearCallList;
    case dcsAlarm:
        return chk_ClearAlarm;
    case dcsEvent:
        return Chk_ClearEvent;
    case dcsMessage:
        return Chk_ClearMessage;
    case dcsPassRecord:
        return Chk_ClearPassRecord;
    case dcsCount:
        break;
    }
    return nullptr;
}

TDataClearOptions TSYS_DataClearForm::Options() const
{
    TDataClearOptions o;
    for (int i = 0; i < dcsCount; ++i)
        o.Steps[i] = Box(TDataClearStep(i))->isChecked();
    return o;
}

void TSYS_DataClearForm::CheckInput()
{
    // Btn_ClearClick looks at no result, so a refused input has to leave through ShowErrorAndAbort
    // instead of returning to it.
    const QString error =
        TDataClearJob::CheckInput(DateOf(Edit_ClearDate_Start), DateOf(Edit_ClearDate_End), Options());
    if (!error.isEmpty())
        ShowErrorAndAbort(error);
}

// Returns as soon as the steps are started. The dates are captured by value, so each queued step
// deletes the same range whatever the boxes show later. With the first and last boxes ticked, two
// steps are queued, each with its own transaction.
void TSYS_DataClearForm::DoClear()
{
    const QDate start = DateOf(Edit_ClearDate_Start), end = DateOf(Edit_ClearDate_End);
    const TDataClearOptions options = Options();
    // One Steps object serves every click, so the list is emptied before this run's steps are
    // added.
    Steps->Clear();
    Steps->PauseMs = Job.PauseMs;
    for (int i = 0; i < dcsCount; ++i) {
        if (!options.Steps[i])
            continue;
        const auto step = TDataClearStep(i);
        Steps->Add(
            DataClearStepTip(step),
            [this, step, start, end] { TDataClearJob::ClearStep(FDB, step, start, end); }, Job.TipMs);
    }
    Steps->Start();
}

// The Close button and Escape both arrive here. The queued steps use this form and its FDB, so it
// must outlive them; a request made meanwhile is dropped, not remembered.
void TSYS_DataClearForm::reject()
{
    if (!Steps->Running())
        TBaseForm::reject();
}

void TSYS_DataClearForm::Btn_ClearClick()
{
    if (Steps->Running())
        return;
    // The check comes before the question, so the operator is asked only about a request that can
    // run.
    CheckInput();
    if (!ShowConfirm(APP_SYS_Tip_ConfirmClear))
        return;
    DoClear();
}

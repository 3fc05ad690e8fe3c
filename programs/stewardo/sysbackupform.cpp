/*
 * Lets the operator choose a file and backs the database up into it while the dialog stays usable.
 * OK creates a TBackupRun and starts a timer; each tick does a short slice of the run and updates
 * the progress bar, and the last one stops the timer and shows the outcome. Cancel ends a running
 * backup but leaves the dialog open, and closes the dialog when nothing runs.
 */
#include "sysbackupform.h"

#include "admin_strings.h"
#include "appmessage.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "sysbackup.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

// Backup files carry the extension QBK: a name typed without one gets it.
static QString WithBackupSuffix(const QString &name)
{
    // Any existing extension is kept: "shop" becomes "shop.QBK", while "shop.bak" stays as it is.
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".QBK") : name;
}

TSYS_BackupForm::TSYS_BackupForm(TMyADOConnection &db, QWidget *owner) : TBaseForm(owner), FDB(db)
{
    setObjectName(QStringLiteral("TSYS_BackupForm"));
    resize(520, 200);
    auto *grid = new QGridLayout(BKPanel);
    Label_BackupFile = new QLabel(BKPanel);
    Edit_FileName = new QLineEdit(BKPanel);
    Edit_FileName->setObjectName(QStringLiteral("Edit_FileName"));
    Btn_Browse = new QPushButton(AdminBtnBrowse, BKPanel);
    // Keeps Enter in the file name box from pressing Browse; OK is the default button.
    Btn_Browse->setAutoDefault(false);
    Label_Restore = new QLabel(BKPanel);
    Label_Restore->setTextFormat(Qt::PlainText);
    Label_Restore->setWordWrap(true);
    Label_Restore->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(Label_BackupFile, 0, 0);
    grid->addWidget(Edit_FileName, 0, 1);
    grid->addWidget(Btn_Browse, 0, 2);
    grid->addWidget(Label_Restore, 1, 0, 1, 3);
    Label_Progress = new QLabel(BKPanel);
    ProgressBar = new QProgressBar(BKPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    auto *progress = new QHBoxLayout;
    progress->addWidget(Label_Progress);
    progress->addWidget(ProgressBar, 1);
    grid->addLayout(progress, 2, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Btn_OK = new QPushButton(BKPanel);
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_OK->setDefault(true);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    grid->addLayout(buttons, 3, 0, 1, 3);
    grid->setRowStretch(1, 1);

    Connect(Btn_Browse, &QAbstractButton::clicked, this, [this] { Btn_BrowseClick(); });
    Connect(Btn_OK, &QAbstractButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
    FStepTimer = new QTimer(this);
    // A tick every 50 ms with a slice of about 20 ms leaves the rest of the interval to the event
    // loop.
    FStepTimer->setInterval(50);
    Connect(FStepTimer, &QTimer::timeout, this, [this] { StepBackup(); });
    ShowRunning(false);
    // Comes last because it sets texts on the widgets created above.
    ApplyLanguage();
}

void TSYS_BackupForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_SYS_Caption_Backup);
    Label_BackupFile->setText(APP_SYS_Label_BackupFile);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
    Label_Restore->setText(TDatabaseBackup(FDB).RestoreHint());
    Label_Progress->setText(APP_SYS_Label_BackupProgress);
}

bool TSYS_BackupForm::Running() const
{
    // FRun outlives its backup so that the result can still be read, so a non-null pointer alone
    // does not mean that one is running.
    return FRun && FRun->Running();
}

void TSYS_BackupForm::ShowRunning(bool running)
{
    Label_Progress->setVisible(running);
    ProgressBar->setVisible(running);
    // Restores the normal range, since an earlier run may have left the bar in its busy form.
    // Btn_Cancel is left out below because it must work during a backup.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    Edit_FileName->setEnabled(!running);
    Btn_Browse->setEnabled(!running);
    Btn_OK->setEnabled(!running);
}

void TSYS_BackupForm::Btn_BrowseClick()
{
    // The save dialog asks before it overwrites an existing file.
    QString name = UIService().GetSaveFileName(APP_SYS_Caption_Backup, Edit_FileName->text(),
                                               APP_SYS_Filter_BackupFile + QStringLiteral(" (*.QBK)"));
    if (name.isEmpty())
        return;
    Edit_FileName->setText(WithBackupSuffix(name));
}

void TSYS_BackupForm::Btn_OKClick()
{
    if (Edit_FileName->text().trimmed().isEmpty())
        ShowErrorAndAbort(APP_SYS_Tip_InputBackupFile);
    // Replacing FRun destroys the previous run, which would kill a backup still in progress.
    if (Running())
        return;
    // The box shows the name the backup is written to.
    const QString fileName = WithBackupSuffix(Edit_FileName->text());
    if (fileName != Edit_FileName->text())
        Edit_FileName->setText(fileName);
    // Each attempt gets a new run. The controls are locked and the timer started only after Start
    // returned, so a refused target leaves the name open for correction.
    FRun = std::make_unique<TBackupRun>(FDB, TimeLimitSec);
    try {
        FRun->Start(fileName);
    } catch (const EBackupError &e) {
        FRun.reset();
        ShowError(APP_SYS_Tip_BackupFailed + QLatin1Char('\n') + e.Message());
        return;
    }
    ShowRunning(true);
    FStepTimer->start();
}

void TSYS_BackupForm::StepBackup()
{
    // A short slice per tick: the dialog paints and takes Cancel between.
    const bool more = FRun->Step(20);
    const int percent = FRun->Percent();
    if (percent < 0)
        ProgressBar->setRange(0, 0);  // busy, the amount unknown
    else {
        ProgressBar->setRange(0, 100);
        ProgressBar->setValue(percent);
    }
    if (more)
        return;
    // Stopped before any message is shown, so that no further tick handles the finished run again
    // while the message is open.
    FStepTimer->stop();
    ShowRunning(false);
    if (FRun->Succeeded()) {
        ShowInfo(APP_SYS_Tip_BackupSuccessed);
        // Only success closes the dialog; after a failure or a cancel the operator can try again.
        accept();
    } else if (FRun->Cancelled()) {
        ShowInfo(FRun->Error());
    } else {
        ShowError(APP_SYS_Tip_BackupFailed + QLatin1Char('\n') + FRun->Error());
    }
}

void TSYS_BackupForm::Btn_CancelClick()
{
    if (Running()) {
        FRun->Cancel();
        // The cancelled run makes Step return false at once, so this call does the usual ending
        // straight away: timer stopped, controls unlocked, message shown.
        StepBackup();
        return;
    }
    // The base class is named explicitly because this class's reject() leads back here and would
    // recurse without end.
    TBaseForm::reject();
}

// Sends every reject(), such as the one Esc causes in a Qt dialog, through the Cancel logic, so
// the dialog is not dismissed in the middle of a backup.
void TSYS_BackupForm::reject()
{
    Btn_CancelClick();
}

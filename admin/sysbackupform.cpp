/*
 * Shows a dialog that asks for a file name and writes the database backup there. Browse only fills
 * the name field; OK runs the backup on the calling thread, so the window does not respond until
 * it ends. The dialog closes after a success, while a failure leaves it open with the name kept
 * for another try.
 */
#include "sysbackupform.h"

#include "admin_strings.h"
#include "adminguard.h"
#include "appmessage.h"
#include "framework_strings.h"
#include "sysbackup.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The connection is kept by reference and must outlive the dialog.
TSYS_BackupForm::TSYS_BackupForm(TMyADOConnection &db, QWidget *owner) : TBaseForm(owner), FDB(db)
{
    setObjectName(QStringLiteral("TSYS_BackupForm"));
    resize(520, 200);
    auto *grid = new QGridLayout(BKPanel);
    Label_BackupFile = new QLabel(BKPanel);
    Edit_FileName = new QLineEdit(BKPanel);
    Edit_FileName->setObjectName(QStringLiteral("Edit_FileName"));
    Btn_Browse = new QPushButton(AdminBtnBrowse, BKPanel);
    // Keeps Enter in the name field on OK, the default button, instead of opening the file dialog.
    Btn_Browse->setAutoDefault(false);
    Label_Restore = new QLabel(BKPanel);
    Label_Restore->setTextFormat(Qt::PlainText);
    Label_Restore->setWordWrap(true);
    Label_Restore->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(Label_BackupFile, 0, 0);
    grid->addWidget(Edit_FileName, 0, 1);
    grid->addWidget(Btn_Browse, 0, 2);
    grid->addWidget(Label_Restore, 1, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Btn_OK = new QPushButton(BKPanel);
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_OK->setDefault(true);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    grid->addLayout(buttons, 2, 0, 1, 3);
    grid->setRowStretch(1, 1);

    ConnectGuarded(Btn_Browse, this, [this] { Btn_BrowseClick(); });
    ConnectGuarded(Btn_OK, this, [this] { Btn_OKClick(); });
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last, because it sets texts on the widgets created above.
    ApplyLanguage();
}

void TSYS_BackupForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_SYS_Caption_Backup);
    Label_BackupFile->setText(APP_SYS_Label_BackupFile);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
    // The hint depends on the connection's engine, so it is asked for each time the texts are set.
    Label_Restore->setText(TDatabaseBackup(FDB).RestoreHint());
}

void TSYS_BackupForm::Btn_BrowseClick()
{
    // The save dialog asks before it overwrites an existing file.
    QString name = UIService().GetSaveFileName(APP_SYS_Caption_Backup, Edit_FileName->text(),
                                               APP_SYS_Filter_BackupFile + QStringLiteral(" (*.QBK)"));
    if (name.isEmpty())
        return;
    // A name without a suffix gets one: nightly becomes nightly.QBK, while nightly.old stays as it
    // is.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".QBK");
    Edit_FileName->setText(name);
}

void TSYS_BackupForm::Btn_OKClick()
{
    const QString fileName = Edit_FileName->text();
    if (fileName.trimmed().isEmpty())
        ShowErrorAndAbort(APP_SYS_Tip_InputBackupFile);
    // The error text is collected first and shown only after the wait cursor is gone, so the
    // message box appears with the normal cursor.
    QString failure;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TDatabaseBackup(FDB).Backup(fileName);
    } catch (const EBackupError &e) {
        // This handler must stand before the std::exception one, which would catch EBackupError as
        // well. Message() returns the original QString without a trip through bytes.
        failure = e.Message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty()) {
        ShowError(APP_SYS_Tip_BackupFailed + QLatin1Char('\n') + failure);
        return;
    }
    ShowInfo(APP_SYS_Tip_BackupSuccessed);
    accept();
}

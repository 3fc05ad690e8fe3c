#pragma once
// TSYS_BackupForm: the backup dialog: a file name (typed or chosen with
// "..."), OK runs the backup, and a note on how the file is restored.
// The backup runs in steps from a timer: the dialog keeps painting and
// shows a progress bar, Cancel (or Escape) stops the backup, and a backup
// that runs past TimeLimitSec is stopped with a message. The dialog closes
// only after a finished backup.

#include "baseform.h"
#include "dbconnection.h"
#include "sysbackup.h"

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class TSYS_BackupForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TSYS_BackupForm(TMyADOConnection &db, QWidget *owner = nullptr);

    QLabel *Label_BackupFile = nullptr;
    QLineEdit *Edit_FileName = nullptr;
    QPushButton *Btn_Browse = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;
    QLabel *Label_Restore = nullptr;
    QLabel *Label_Progress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    int TimeLimitSec = TBackupRun::DefaultTimeLimitSec;

    void ApplyLanguage() override;
    void Btn_BrowseClick();
    // Starts the backup; a refused file name gives its error box at once.
    void Btn_OKClick();
    // Stops a running backup, else closes the dialog.
    void Btn_CancelClick();
    void reject() override;
    bool Running() const;

private:
    void StepBackup();
    void ShowRunning(bool running);
    TMyADOConnection &FDB;
    std::unique_ptr<TBackupRun> FRun;
    QTimer *FStepTimer = nullptr;
};

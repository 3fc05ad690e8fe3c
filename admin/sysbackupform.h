#pragma once
// TSYS_BackupForm: the backup dialog: a file name (typed or chosen with
// "..."), OK runs the backup, and a note on how the file is restored.

#include "baseform.h"
#include "dbconnection.h"

class QLabel;
class QLineEdit;
class QPushButton;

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

    void ApplyLanguage() override;
    void Btn_BrowseClick();
    void Btn_OKClick();

private:
    TMyADOConnection &FDB;
};

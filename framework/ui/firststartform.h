#pragma once
// TFirstStartForm: the window of a program's first start on a computer,
// which makes the database and asks the password of its first account,
// Admin, twice, by the rules of the change-password dialog. On OK it hands
// the password to OnCreate (which makes the database with it) and closes
// only when that succeeded; a failure is shown and the window stays open.
// Cancel, the close button: nothing is made. Skinned like the login dialog,
// whose strip names the program.

#include "loginskin.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TFirstStartForm : public TLoginSkinForm {
    Q_OBJECT

public:
    explicit TFirstStartForm(QWidget *owner = nullptr);

    QWidget *ClientPanel = nullptr;
    QLabel *Label_Title = nullptr;
    QLabel *Label_Tip = nullptr;
    QLabel *Label_Acct = nullptr;
    QLabel *Label_AcctName = nullptr;  // "Admin", not editable
    QLabel *Label_NewPassword = nullptr;
    QLineEdit *Edit_NewPassword = nullptr;
    QLabel *Label_ConfirmPassword = nullptr;
    QLineEdit *Edit_ConfirmPassword = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    // Makes the database with this Admin password; returns why it failed,
    // empty on success. Unset: OK only checks the password.
    std::function<QString(const QString &password)> OnCreate;

    QString Password() const;
    void ApplyLanguage() override;
    void Btn_OKClick();

private:
    void FitToContents();
};

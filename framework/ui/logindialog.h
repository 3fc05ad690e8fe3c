#pragma once
// TLoginForm: the login dialog that TMyApplication::DoLogin shows before any
// program window exists. It asks for the account number, the password, the
// server and the database, connects when Login is pressed and closes with
// OK only when that connection succeeded; DoLogin checks the account after
// it closes. Its look and top strip are TLoginSkinForm's: the top 36
// pixel rows move it and name the program. The server and database rows
// fold away.
//
// No password is preset. In the console the dialog logs in by itself when
// the command line and the stored machine credential ask for it (see
// autologin.h); any failure or edit of a box clears that.

#include "loginskin.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TMyApplication;

class TLoginForm : public TLoginSkinForm {
    Q_OBJECT

public:
    explicit TLoginForm(TMyApplication &app, QWidget *owner = nullptr);

    QLineEdit *Edit_UserID = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QPushButton *Btn_Login = nullptr;
    QLabel *Label_UserID = nullptr;
    QLabel *Label_Password = nullptr;
    QLabel *Label_Server = nullptr;
    QLineEdit *Edit_ServerName = nullptr;
    QLabel *Label_Database = nullptr;
    QLineEdit *Edit_DBName = nullptr;
    QPushButton *Btn_Expand = nullptr;
    QLabel *ElLabel1 = nullptr, *ElLabel2 = nullptr, *ElLabel3 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    // Set by the automatic login; the Login check then needs no password.
    bool IsAutoLogin = false;

    void ApplyLanguage() override;
    void FormActivate();
    void Btn_ExpandClick();
    void Btn_LoginClick();
    bool Folded() const;

protected:
    bool event(QEvent *e) override;
    void DecorateBackground(QPainter &p) override;

private:
    void SetFolded(bool folded);
    void TryAutoLogin();
    void LayoutTitle();
    void FitRowCaptions();

    TMyApplication &FApp;
};

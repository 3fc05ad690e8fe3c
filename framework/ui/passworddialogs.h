#pragma once
// The change-password and change-account dialogs of the programs' menus.
//
// TSYS_ChangePasswordForm stores the new password itself (hash form, and
// the logged-in account updated) before it closes with OK.
//
// TSYS_ChangeUserForm closes with OK only once CheckUser accepted the
// account and password; the caller then switches with
// TMyApplication::ChangeAccount, which swaps the account only when the new
// one logs in, so the program never runs without a logged-in account.
// Failed passwords are counted and each one holds the OK button back for
// longer (doubling from RetryDelayBaseMs, at most RetryDelayMaxMs).

#include "baseform.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TMyApplication;

// The rules a new password meets: at least 6 characters (every character
// counts, blanks too), then the confirmation equal to it. The first rule
// broken gives its error box and an abort.
void CheckNewPassword(const QString &newPassword, const QString &confirmation);

class TSYS_ChangePasswordForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TSYS_ChangePasswordForm(QWidget *owner = nullptr, TMyApplication *app = nullptr);

    QLabel *Label_OldPassword = nullptr;
    QLineEdit *Edit_OldPassword = nullptr;
    QLineEdit *Edit_NewPassword = nullptr;
    QLabel *Label_NewPassword = nullptr;
    QLineEdit *Edit_ConfirmPassword = nullptr;
    QLabel *Label_ConfirmPassword = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    void ApplyLanguage() override;
    void Btn_OKClick();

private:
    TMyApplication &FApp;
};

class TSYS_ChangeUserForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TSYS_ChangeUserForm(QWidget *owner = nullptr, TMyApplication *app = nullptr);

    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;
    QLabel *Label_Acct = nullptr;
    QLineEdit *Edit_Acct = nullptr;
    QLabel *Label_Password = nullptr;
    QLineEdit *Edit_Password = nullptr;

    int RetryDelayBaseMs = 1000;
    int RetryDelayMaxMs = 30000;
    int FailedAttempts() const { return FFailed; }
    // The hold-back after the given number of failures.
    int RetryDelayMs(int failures) const;

    void ApplyLanguage() override;
    void Btn_OKClick();

private:
    TMyApplication &FApp;
    QTimer *FHoldTimer = nullptr;
    int FFailed = 0;
};

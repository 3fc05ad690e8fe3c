/*
 * Builds the two password dialogs in code and checks their input against the application module.
 * In both, OK runs a chain of checks in which the first failure throws, so done(Accepted) is
 * reached only when every check has passed and the dialog otherwise stays open. The
 * change-password dialog writes the new password through the module before it closes. The
 * change-account dialog only verifies the account, and uses a timer to keep OK disabled after a
 * refusal.
 */
#include "passworddialogs.h"

#include "appmessage.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
QLineEdit *MaskedBox(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QLabel *Caption(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Captions come from the language strings; plain text keeps Qt from reading markup into them.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton *Button(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(81, 32);
    return b;
}

void AddButtonRow(QGridLayout *grid, int row, QPushButton *ok, QPushButton *cancel)
{
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(ok);
    h->addWidget(cancel);
    // Spans both grid columns, so the stretch pushes the buttons to the right edge of the whole
    // dialog. The grid takes ownership of the row.
    grid->addLayout(h, row, 0, 1, 2);
}
}  // namespace

// ---- change password ------------------------------------------------------------

void CheckNewPassword(const QString &newPassword, const QString &confirmation)
{
    // Five characters fail and six pass. The error call does not return, so a password that is too
    // short is never compared with its confirmation.
    if (newPassword.size() < 6)
        ShowErrorAndAbort(APP_SYS_PasswordLenError);
    if (confirmation != newPassword)
        ShowErrorAndAbort(APP_SYS_PasswordConfirmError);
}

// Without an app the dialog falls back on MyApp(), which aborts when no module exists. Only a
// reference is kept, so the module must outlive the dialog.
TSYS_ChangePasswordForm::TSYS_ChangePasswordForm(QWidget *owner, TMyApplication *app)
    : TBaseForm(owner), FApp(app ? *app : MyApp())
{
    setFixedSize(284, 176);
    Label_OldPassword = Caption(BKPanel, "Label_OldPassword");
    Edit_OldPassword = MaskedBox(BKPanel, "Edit_OldPassword");
    Edit_NewPassword = MaskedBox(BKPanel, "Edit_NewPassword");
    Label_NewPassword = Caption(BKPanel, "Label_NewPassword");
    Edit_ConfirmPassword = MaskedBox(BKPanel, "Edit_ConfirmPassword");
    Label_ConfirmPassword = Caption(BKPanel, "Label_ConfirmPassword");
    Btn_OK = Button(BKPanel, "Btn_OK");
    Btn_Cancel = Button(BKPanel, "Btn_Cancel");
    Btn_OK->setDefault(true);

    auto *grid = new QGridLayout(BKPanel);
    grid->addWidget(Label_OldPassword, 0, 0);
    grid->addWidget(Edit_OldPassword, 0, 1);
    grid->addWidget(Label_NewPassword, 1, 0);
    grid->addWidget(Edit_NewPassword, 1, 1);
    grid->addWidget(Label_ConfirmPassword, 2, 0);
    grid->addWidget(Edit_ConfirmPassword, 2, 1);
    AddButtonRow(grid, 3, Btn_OK, Btn_Cancel);

    setTabOrder(Edit_OldPassword, Edit_NewPassword);
    setTabOrder(Edit_NewPassword, Edit_ConfirmPassword);
    setTabOrder(Edit_ConfirmPassword, Btn_OK);
    setTabOrder(Btn_OK, Btn_Cancel);
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    // Result 2 differs from both Accepted (1) and Rejected (0), so callers must compare with
    // Accepted and not merely test for nonzero.
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(2); });
    // Runs after all widgets are made, because it sets text on each of them. Called from the
    // constructor, it resolves to this class's version even if a subclass overrides it.
    ApplyLanguage();
    Edit_OldPassword->setFocus();
}

void TSYS_ChangePasswordForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Label_OldPassword->setText(APP_SYS_Label_OldPassword);
    Label_NewPassword->setText(APP_SYS_Label_NewPassword);
    Label_ConfirmPassword->setText(APP_SYS_Label_ConfirmPassword);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
    setWindowTitle(APP_SYS_Caption_ChangePassword);
}

void TSYS_ChangePasswordForm::Btn_OKClick()
{
    const TUser *user = FApp.User();
    // With nobody logged in there is no stored password to verify against, and the user gets the
    // same message as for a wrong old password.
    if (!user || !VerifyPassword(Edit_OldPassword->text(), user->Password))
        ShowErrorAndAbort(APP_Tip_OldPasswordError);
    // Must stay ahead of ChangePass: a broken rule leaves by exception, before anything is stored.
    CheckNewPassword(Edit_NewPassword->text(), Edit_ConfirmPassword->text());
    FApp.ChangePass(Edit_NewPassword->text());
    done(Accepted);
}

// ---- change account -------------------------------------------------------------

TSYS_ChangeUserForm::TSYS_ChangeUserForm(QWidget *owner, TMyApplication *app)
    : TBaseForm(owner), FApp(app ? *app : MyApp())
{
    setFixedSize(283, 170);
    Btn_OK = Button(BKPanel, "Btn_OK");
    Btn_Cancel = Button(BKPanel, "Btn_Cancel");
    Label_Acct = Caption(BKPanel, "Label_Acct");
    Edit_Acct = new QLineEdit(BKPanel);
    Edit_Acct->setObjectName(QStringLiteral("Edit_Acct"));
    Label_Password = Caption(BKPanel, "Label_Password");
    Edit_Password = MaskedBox(BKPanel, "Edit_Password");
    Btn_OK->setDefault(true);

    auto *grid = new QGridLayout(BKPanel);
    grid->addWidget(Label_Acct, 0, 0);
    grid->addWidget(Edit_Acct, 0, 1);
    grid->addWidget(Label_Password, 1, 0);
    grid->addWidget(Edit_Password, 1, 1);
    AddButtonRow(grid, 2, Btn_OK, Btn_Cancel);

    // The buttons were created before the edits, and Qt's default tab order follows creation, so
    // without these calls Tab would reach the buttons first.
    setTabOrder(Edit_Acct, Edit_Password);
    setTabOrder(Edit_Password, Btn_OK);
    setTabOrder(Btn_OK, Btn_Cancel);
    FHoldTimer = new QTimer(this);
    // One failure gives one timeout, which enables OK again; the next failure starts the timer
    // anew.
    FHoldTimer->setSingleShot(true);
    Connect(FHoldTimer, &QTimer::timeout, this, [this] { Btn_OK->setEnabled(true); });
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(2); });
    ApplyLanguage();
    Edit_Acct->setFocus();
}

void TSYS_ChangeUserForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Label_Acct->setText(APP_SYS_Label_AcctID);
    Label_Password->setText(APP_SYS_Label_Password);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
    setWindowTitle(APP_SYS_Caption_ChangeAccount);
}

// Doubles the base for each failure after the first and caps the result. With 1000 and 30000,
// failures 1, 2 and 5 give 1000, 2000 and 16000 ms; the sixth reaches 32000 and is cut to 30000.
// The sum runs in 64 bits and stops doubling at the maximum, so a high count cannot overflow it.
int TSYS_ChangeUserForm::RetryDelayMs(int failures) const
{
    if (failures <= 0)
        return 0;
    qint64 d = RetryDelayBaseMs;
    for (int i = 1; i < failures && d < RetryDelayMaxMs; ++i)
        d *= 2;
    return int(qMin<qint64>(d, RetryDelayMaxMs));
}

void TSYS_ChangeUserForm::Btn_OKClick()
{
    // Held back after a failure: the default button must not bypass it.
    if (!Btn_OK->isEnabled())
        return;
    // Empty fields abort before CheckUser, so they neither count as failures nor start the delay.
    // Trimming serves this test alone; CheckUser receives the text as typed.
    if (Edit_Acct->text().trimmed().isEmpty())
        ShowErrorAndAbort(APP_Tip_InputAcct);
    if (Edit_Password->text().trimmed().isEmpty())
        ShowErrorAndAbort(APP_Tip_InputPassword);
    if (!FApp.CheckUser(Edit_Acct->text(), Edit_Password->text())) {
        ++FFailed;
        // The timeout is what enables the button again, so disabling it without starting the timer
        // would lock OK for good.
        Btn_OK->setEnabled(false);
        FHoldTimer->start(RetryDelayMs(FFailed));
        // Skips done(), which keeps the dialog open for another try.
        throw EAbort();
    }
    done(Accepted);
}

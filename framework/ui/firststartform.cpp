/*
 * Shows the first-start window, checks the two password entries and has the database made through
 * OnCreate. The constructor builds the controls inside ClientPanel, then calls ApplyLanguage,
 * which sets the texts and has FitToContents size the window to them. Btn_OKClick runs the checks
 * and OnCreate while the window is still open, and closes it with Accepted after success. The
 * caller reads the result of exec() and then Password().
 */
#include "firststartform.h"

#include "appmessage.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "passworddialogs.h"
#include "sysuser.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The window is at least this wide; longer texts widen it.
constexpr int kMinWidth = 470;
constexpr int kMargin = 28;
}  // namespace

TFirstStartForm::TFirstStartForm(QWidget *owner) : TLoginSkinForm(owner)
{
    setObjectName(QStringLiteral("FirstStartForm"));
    // This panel has no layout around it in the form; FitToContents places it by hand below the
    // caption strip.
    ClientPanel = new QWidget(this);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));

    Label_Title = new QLabel(ClientPanel);
    Label_Title->setObjectName(QStringLiteral("Label_Title"));
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(22);
    title.setBold(true);
    Label_Title->setFont(title);
    Label_Title->setTextFormat(Qt::PlainText);
    Label_Title->setStyleSheet(QStringLiteral("color: #E5E5E5; background: transparent;"));
    // A thin line under the title, as in the login dialog.
    auto *line = new QFrame(ClientPanel);
    line->setObjectName(QStringLiteral("Line_Title"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #0090FD; border: none;"));
    Label_Tip = LoginSkinCaption(ClientPanel, "Label_Tip");
    QFont tip = Label_Tip->font();
    tip.setPixelSize(13);
    Label_Tip->setFont(tip);
    // Wrapping makes the height of this label depend on its width, which is why FitToContents
    // settles the width first.
    Label_Tip->setWordWrap(true);

    Label_Acct = LoginSkinCaption(ClientPanel, "Label_Acct");
    Label_AcctName = LoginSkinCaption(ClientPanel, "Label_AcctName");
    QFont acct = Label_AcctName->font();
    acct.setBold(true);
    Label_AcctName->setFont(acct);
    // Where the boxes' texts begin (their border and padding).
    Label_AcctName->setStyleSheet(
        QStringLiteral("color: #2BA8FF; background: transparent; padding-left: 4px;"));
    Label_AcctName->setText(AdminUserNo());
    Label_NewPassword = LoginSkinCaption(ClientPanel, "Label_NewPassword");
    Edit_NewPassword = LoginSkinBox(ClientPanel, "Edit_NewPassword");
    Label_ConfirmPassword = LoginSkinCaption(ClientPanel, "Label_ConfirmPassword");
    Edit_ConfirmPassword = LoginSkinBox(ClientPanel, "Edit_ConfirmPassword");
    for (QLineEdit *e : {Edit_NewPassword, Edit_ConfirmPassword}) {
        e->setEchoMode(QLineEdit::Password);
        e->setFixedHeight(28);
        e->setMinimumWidth(190);
    }
    Btn_OK = LoginSkinButton(ClientPanel, "Btn_OK");
    Btn_Cancel = LoginSkinButton(ClientPanel, "Btn_Cancel");
    for (QPushButton *b : {Btn_OK, Btn_Cancel}) {
        b->setMinimumSize(84, 30);
        b->setFont(Label_Acct->font());
    }
    // Enter means OK. With autoDefault off, Cancel does not take over as the default button when
    // it gets the focus, so Enter there still goes to OK.
    Btn_OK->setDefault(true);
    Btn_OK->setAutoDefault(true);
    Btn_Cancel->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    grid->addWidget(Label_Acct, 0, 0);
    grid->addWidget(Label_AcctName, 0, 1);
    grid->addWidget(Label_NewPassword, 1, 0);
    grid->addWidget(Edit_NewPassword, 1, 1);
    grid->addWidget(Label_ConfirmPassword, 2, 0);
    grid->addWidget(Edit_ConfirmPassword, 2, 1);
    // Extra width goes to the second column, so the password boxes grow and the captions keep
    // their size.
    grid->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    auto *v = new QVBoxLayout(ClientPanel);
    v->setContentsMargins(kMargin, 16, kMargin, 22);
    v->setSpacing(0);
    v->addWidget(Label_Title);
    v->addSpacing(6);
    v->addWidget(line);
    v->addSpacing(12);
    v->addWidget(Label_Tip);
    v->addSpacing(18);
    v->addLayout(grid);
    v->addSpacing(22);
    v->addLayout(buttons);

    // Each call links one pair, so the calls must follow the chain: first box, second box, OK,
    // Cancel.
    setTabOrder(Edit_NewPassword, Edit_ConfirmPassword);
    setTabOrder(Edit_ConfirmPassword, Btn_OK);
    setTabOrder(Btn_OK, Btn_Cancel);
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(Rejected); });
    // Must follow the building of the layout, since it ends in FitToContents, which uses
    // ClientPanel's layout.
    ApplyLanguage();
    Edit_NewPassword->setFocus();
}

void TFirstStartForm::ApplyLanguage()
{
    TLoginSkinForm::ApplyLanguage();
    Label_Title->setText(APP_FirstStart_Title);
    Label_Tip->setText(APP_FirstStart_Tip);
    Label_Acct->setText(APP_Label_UserID);
    Label_NewPassword->setText(APP_SYS_Label_NewPassword);
    Label_ConfirmPassword->setText(APP_SYS_Label_ConfirmPassword);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
    setWindowTitle(APP_Caption_FirstStartForm);
    // Has to come after the texts above, because their lengths decide the size.
    FitToContents();
}

void TFirstStartForm::FitToContents()
{
    // The texts decide the size, so a longer translation is never cut: the
    // width the rows need (at least kMinWidth), then the height the
    // wrapped tip needs at that width.
    QLayout *l = ClientPanel->layout();
    // Makes the layout take in the changed texts before its sizes are read.
    l->activate();
    // A layout minimum of 430 gives 470, one of 520 gives 520. The side margins are already part
    // of the layout's minimum.
    const int w = qMax(kMinWidth, l->minimumSize().width());
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->sizeHint().height();
    ClientPanel->setGeometry(0, CaptionHeight, w, h);
    // The skin covers the strip and the panel: a panel height of 300 makes the window
    // CaptionHeight + 300 high.
    SetSkinSize(QSize(w, CaptionHeight + h));
}

// Reads the edit box directly, so it still works after the window has closed, as long as the form
// object exists.
QString TFirstStartForm::Password() const
{
    return Edit_NewPassword->text();
}

void TFirstStartForm::Btn_OKClick()
{
    // No result is looked at here, so a refused password has to leave this method from inside the
    // call; otherwise OnCreate would run with it.
    CheckNewPassword(Edit_NewPassword->text(), Edit_ConfirmPassword->text());
    if (OnCreate) {
        QString failure;
        {
            // The inner block ends the wait cursor's life before the error box opens.
            TWaitCursor wait;
            failure = OnCreate(Edit_NewPassword->text());
        }
        // On failure done() is not reached, so the window stays with both entries and OK can be
        // pressed again.
        if (!failure.isEmpty())
            ShowErrorAndAbort(APP_FirstStart_CreateError + QStringLiteral(":\n") + failure);
    }
    done(Accepted);
}

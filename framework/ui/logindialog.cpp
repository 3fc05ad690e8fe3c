/*
 * Builds the login window's title and rows, and decides when Login may close it. The constructor
 * creates and styles the widgets, then folds the server rows and applies the texts. Each show or
 * activation runs FormActivate, which may start an automatic login: that fills in the account,
 * sets IsAutoLogin and queues a click on Login. A click by hand and a queued one both end in
 * Btn_LoginClick, which checks the boxes, connects and accepts, or leaves with an error box. The
 * account itself is checked by DoLogin once the dialog has closed, from the boxes and IsAutoLogin.
 */
#include "logindialog.h"

#include "appmessage.h"
#include "autologin.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "uilog.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {
// The caption column runs from x 106 to 220 (106 + 114), where the boxes of RowBox begin.
// FitRowCaptions takes its limit from this width.
QLabel *RowCaption(QWidget *parent, const char *name, int y)
{
    QLabel *l = LoginSkinCaption(parent, name);
    l->setGeometry(106, y, 114, 22);
    return l;
}

// Boxes end at 369 (220 + 149), which leaves 6 pixels before the Login button at 375.
QLineEdit *RowBox(QWidget *parent, const char *name, int y)
{
    QLineEdit *e = LoginSkinBox(parent, name);
    e->setGeometry(220, y, 149, 28);
    return e;
}

QPushButton *GlowButton(QWidget *parent, const char *name, const QRect &r)
{
    QPushButton *b = LoginSkinButton(parent, name);
    b->setGeometry(r);
    return b;
}
}  // namespace

TLoginForm::TLoginForm(TMyApplication &app, QWidget *owner) : TLoginSkinForm(owner), FApp(app)
{
    setObjectName(QStringLiteral("LoginForm"));
    // Called here and not in the base constructor, because it calls the virtual
    // DecorateBackground, which reaches this class's version only once the base part is built.
    // Widgets created afterwards lie above the background picture.
    SetSkinSize(QSize(574, 404));

    for (QLabel **l : {&Label1, &Label2, &Label3, &ElLabel1, &ElLabel2, &ElLabel3}) {
        *l = new QLabel(this);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(33);
        f.setBold(true);
        (*l)->setFont(f);
        (*l)->setTextFormat(Qt::PlainText);
    }
    const char *names[] = {"Label1", "Label2", "Label3", "ElLabel1", "ElLabel2", "ElLabel3"};
    QLabel *all[] = {Label1, Label2, Label3, ElLabel1, ElLabel2, ElLabel3};
    for (int i = 0; i < 6; ++i)
        all[i]->setObjectName(QLatin1String(names[i]));
    for (QLabel *l : {Label1, Label2, Label3})
        l->setStyleSheet(QStringLiteral("color: #171717; background: transparent;"));
    ElLabel1->setStyleSheet(QStringLiteral("color: #E5E5E5; background: transparent;"));
    ElLabel2->setStyleSheet(QStringLiteral("color: #0090FD; background: transparent;"));
    ElLabel3->setStyleSheet(QStringLiteral("color: #E5E5E5; background: transparent;"));

    Label_UserID = RowCaption(this, "Label_UserID", 188);
    Label_Password = RowCaption(this, "Label_Password", 222);
    Label_Server = RowCaption(this, "Label_Server", 284);
    Label_Database = RowCaption(this, "Label_Database", 318);
    Edit_UserID = RowBox(this, "Edit_UserID", 185);
    Edit_Password = RowBox(this, "Edit_Password", 217);
    Edit_Password->setEchoMode(QLineEdit::Password);
    Edit_ServerName = RowBox(this, "Edit_ServerName", 281);
    Edit_DBName = RowBox(this, "Edit_DBName", 313);
    // Only a starting value: DoLogin replaces it with the last user number when one is saved.
    Edit_UserID->setText(QStringLiteral("device"));

    Btn_Login = GlowButton(this, "Btn_Login", QRect(375, 185, 80, 60));
    // Enter in a box presses Login. The expand button gives up autoDefault and focus below, so it
    // can never take over that role.
    Btn_Login->setDefault(true);
    Btn_Login->setAutoDefault(true);
    Btn_Expand = GlowButton(this, "Btn_Expand", QRect(53, 273, 28, 24));
    Btn_Expand->setAutoDefault(false);
    Btn_Expand->setFocusPolicy(Qt::NoFocus);

    setTabOrder(Edit_UserID, Edit_Password);
    setTabOrder(Edit_Password, Edit_ServerName);
    setTabOrder(Edit_ServerName, Edit_DBName);
    setTabOrder(Edit_DBName, Btn_Login);

    Connect(Btn_Login, &QPushButton::clicked, this, [this] { Btn_LoginClick(); });
    Connect(Btn_Expand, &QPushButton::clicked, this, [this] { Btn_ExpandClick(); });
    // Typing into any box ends an automatic login in progress.
    for (QLineEdit *e : {Edit_UserID, Edit_Password, Edit_ServerName, Edit_DBName})
        Connect(e, &QLineEdit::textEdited, this, [this] { IsAutoLogin = false; });

    // Also gives the expand button its first text, which Folded() reads as the state.
    SetFolded(true);
    ApplyLanguage();
    Edit_UserID->setFocus();
}

void TLoginForm::DecorateBackground(QPainter &p)
{
    // A thin line under the title.
    p.setPen(QColor(0x0090FD));
    // The painter works on the picture, which sits one pixel inside the window, so the line
    // appears at window y 151. From 106 to 465 it is centred in the 572-pixel picture.
    p.drawLine(106, 150, 465, 150);
}

// The texts must be set before FitRowCaptions, which measures them. It can run again for another
// language, as the fitting and the title layout start afresh each time.
void TLoginForm::ApplyLanguage()
{
    TLoginSkinForm::ApplyLanguage();
    Label_Server->setText(APP_Label_ServerName);
    Label_Database->setText(APP_Label_DBName);
    Label_UserID->setText(APP_Label_UserID);
    Label_Password->setText(APP_Label_Password);
    Btn_Login->setText(APP_Btn_Login);
    setWindowTitle(APP_Caption_LoginForm);
    FitRowCaptions();
    LayoutTitle();
}

void TLoginForm::FitRowCaptions()
{
    // The captions share the 114 pixels left of the boxes; a caption that
    // does not fit there in 15 px (a wider fallback for Tahoma, a longer
    // translation) gets a smaller size, the same for all four rows.
    QLabel *captions[] = {Label_UserID, Label_Password, Label_Server, Label_Database};
    QFont f = Label_UserID->font();
    int size = 15;
    // Takes the first size at which all four captions fit. With a width of 114 the limit is 110: a
    // longest caption of 118 pixels at size 15 and 109 at size 14 gives 14. Size 8 is the floor
    // and is used without being measured.
    for (; size > 8; --size) {
        f.setPixelSize(size);
        const QFontMetrics fm(f);
        bool fits = true;
        for (QLabel *l : captions)
            fits = fits && fm.horizontalAdvance(l->text()) <= l->contentsRect().width() - 4;
        if (fits)
            break;
    }
    f.setPixelSize(size);
    for (QLabel *l : captions)
        l->setFont(f);
}
// Centres up to three title parts as one line, each with a dark shadow 3 pixels to the right and
// below. Parts 100, 80 and 60 wide in the 574-pixel window total 240, so they start at 167, 267
// and 347. An absent or empty part is hidden and takes no width.
void TLoginForm::LayoutTitle()
{
    QLabel *parts[] = {ElLabel1, ElLabel2, ElLabel3};
    QLabel *shadows[] = {Label1, Label2, Label3};
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        const QString t = FApp.TitleParts.value(i);
        parts[i]->setText(t);
        shadows[i]->setText(t);
        // The label must shrink or grow to its new text first, since its width is added to the
        // total and advances x.
        parts[i]->adjustSize();
        shadows[i]->adjustSize();
        total += t.isEmpty() ? 0 : parts[i]->width();
    }
    int x = (width() - total) / 2;
    for (int i = 0; i < 3; ++i) {
        shadows[i]->move(x + 3, 93);
        parts[i]->move(x, 90);
        shadows[i]->setVisible(!parts[i]->text().isEmpty());
        parts[i]->setVisible(!parts[i]->text().isEmpty());
        shadows[i]->raise();
        if (!parts[i]->text().isEmpty())
            x += parts[i]->width();
    }
    // Raised after all the shadows, so that the shadow of one part cannot cover the start of the
    // next.
    for (QLabel *l : parts)
        l->raise();
}

// The button's text is the only record of the state, so nothing but SetFolded may change it.
bool TLoginForm::Folded() const
{
    return Btn_Expand->text() == QLatin1String(">>");
}

// Hiding leaves the boxes' texts in place, and Btn_LoginClick still uses them. The window keeps
// its size.
void TLoginForm::SetFolded(bool folded)
{
    Btn_Expand->setText(folded ? QStringLiteral(">>") : QStringLiteral("<<"));
    for (QWidget *w : {static_cast<QWidget *>(Label_Server), static_cast<QWidget *>(Label_Database),
                       static_cast<QWidget *>(Edit_ServerName), static_cast<QWidget *>(Edit_DBName)})
        w->setVisible(!folded);
}

void TLoginForm::Btn_ExpandClick()
{
    SetFolded(!Folded());
}

// Runs on every show and activation, so it must bear repeating: the rows open only while no server
// is named, and AutoLoginTried stops a second automatic attempt.
void TLoginForm::FormActivate()
{
    if (Edit_ServerName->text().isEmpty())
        SetFolded(false);
    TryAutoLogin();
}

void TLoginForm::TryAutoLogin()
{
    if (!FApp.AutoLoginEnabled() || FApp.AutoLoginTried)
        return;
    // Set before the remaining tests, so a failed attempt is not repeated at the next activation.
    // It is kept in the application, not in the dialog, and so holds for a later dialog too.
    FApp.AutoLoginTried = true;
    const auto userNo = ParseAutoLoginArguments(FApp.AutoLoginArguments());
    if (!userNo || Edit_ServerName->text().isEmpty() || Edit_DBName->text().isEmpty())
        return;
    // The order matters: IsAutoStartup reads its option from the database and answers false while
    // MainDB is not connected.
    if (!FApp.ConnectDB(Edit_ServerName->text(), Edit_DBName->text()) || !FApp.IsAutoStartup())
        return;
    // The account number alone is not enough: the machine credential must
    // have been stored for it.
    if (!CheckAutoLoginCredential(*userNo))
        return;
    try {
        // Only finds out whether the account exists. Its credential and login right are checked
        // again by AutoLogin after the dialog closes.
        if (!TSYS_UserBizObject(FApp.MainDB).GetUser(*userNo))
            return;
    } catch (...) {
        // No automatic login then: the operator logs in by hand.
        qCWarning(lcUi) << "automatic login: the account could not be read";
        return;
    }
    Edit_UserID->setText(*userNo);
    IsAutoLogin = true;
    // After the activation has finished.
    QMetaObject::invokeMethod(this, GuardedSlot([this] {
                                  // Between queuing and running, the operator may have typed in a
                                  // box, which clears IsAutoLogin, or closed the window; either
                                  // cancels the click.
                                  if (IsAutoLogin && isVisible())
                                      Btn_Login->click();
                              }),
                              Qt::QueuedConnection);
}

// Can also be called by DoLogin while the dialog is unseen, at a first start. The tests need no
// return after refuse, because ShowErrorAndAbort leaves the method with EAbort.
void TLoginForm::Btn_LoginClick()
{
    auto refuse = [this](const QString &text) {
        // Cleared before the error box, so the next press asks for a password again.
        IsAutoLogin = false;
        ShowErrorAndAbort(text);
    };
    // A box is empty only with no character at all; hidden boxes count.
    if (Edit_UserID->text().isEmpty())
        refuse(APP_Tip_InputAcct);
    if (Edit_Password->text().isEmpty() && !IsAutoLogin)
        refuse(APP_Tip_InputPassword);
    if (Edit_ServerName->text().isEmpty())
        refuse(APP_Tip_InputServer);
    if (Edit_DBName->text().isEmpty())
        refuse(APP_Tip_InputDatabase);
    if (!FApp.ConnectDB(Edit_ServerName->text(), Edit_DBName->text())) {
        const QString cause = FApp.LastConnectError();
        refuse(cause.isEmpty() ? QString(APP_ConnectToSQLError)
                               : QString(APP_ConnectToSQLError) + QStringLiteral(":\n") + cause);
    }
    // IsAutoLogin stays set here: DoLogin reads it next to choose between AutoLogin and Login with
    // the password.
    done(Accepted);
}

// The base class handles the event first, so FormActivate finds the window's own processing done.
// Opening the dialog can bring both events, and so two calls.
bool TLoginForm::event(QEvent *e)
{
    const bool r = TLoginSkinForm::event(e);
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        FormActivate();
    return r;
}

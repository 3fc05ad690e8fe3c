/*
 * Runs the main window, from which buttons and menu items open the other windows through the
 * openers in KeyloftWindows, and drives the traffic with the controllers. The constructor builds
 * the window but starts no traffic; the first activation, or a zero timer after the window is
 * shown, leads to StartWork. That starts the UDP transport, then creates the event pump, then
 * starts EventCheckTimer, whose ticks run the pump. The destructor goes the other way: timer,
 * pump, transport. Menu and button texts are filled in by ApplyLanguage, so a language switch
 * rewrites them in place.
 */
#include "dwmainform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "dbawaynotice.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwcmdfilter.h"
#include "dwcmdsender.h"
#include "dweventpump.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftlog.h"
#include "keyloftstartup.h"
#include "keyloftwindows.h"
#include "programstart.h"
#include "language.h"
#include "languagemenu.h"
#include "logunit.h"
#include "myapplication.h"
#include "passworddialogs.h"
#include "qtuiservice.h"
#include "tipforms.h"
#include "udptransfer.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {
// How long the tip window shows a failure of the event pump.
constexpr int kPumpNoticeMs = 5000;

// One value for each launcher button. A new value needs its own case in ButtonPicture, or its
// picture stays fully transparent.
enum class TButtonPicture { DeviceConsole, CardConsole, PassRule, ReportDevice, ReportCards, ReportEvent };

// The buttons' pictures, drawn here: a controller with its keypad, a card,
// a clock, and a report sheet with a controller, a card or an event list.
QPixmap ButtonPicture(TButtonPicture kind)
{
    // The coordinates below are laid out for a square of 48, which is also the icon size that
    // LauncherButton sets.
    constexpr int kSize = 48;
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x0b, 0x3d, 0x7a);
    const QColor paper(0xff, 0xff, 0xff);
    const QColor accent(0x2f, 0x8f, 0xd8);
    p.setPen(QPen(ink, 2));
    // The three text lines fall at y = 11, 15 and 19, in the upper half of the sheet, which leaves
    // the lower right corner for the small picture drawn over it. The ink pen is put back at the
    // end for whatever is drawn next.
    auto sheet = [&] {
        p.setBrush(paper);
        p.drawRoundedRect(QRectF(8, 3, 30, 40), 3, 3);
        p.setPen(QPen(accent, 2));
        for (int y = 11; y <= 19; y += 4)
            p.drawLine(14, y, 32, y);
        p.setPen(QPen(ink, 2));
    };
    // A light face with a rounded border; the marks on it are drawn in the
    // accent colour without an outline.
    auto face = [&](QRectF r, double radius) {
        p.setBrush(QColor(0xe8, 0xf2, 0xfc));
        p.drawRoundedRect(r, radius, radius);
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
    };
    // face leaves the painter with the accent brush and no pen, so this and the controller below
    // set the ink pen again when they are done. Without that, the next shape would lose its
    // outline.
    auto card = [&](QRectF r) {
        face(r, 3);
        p.drawRect(QRectF(r.left() + 3, r.top() + r.height() * 0.3, r.width() * 0.28, r.height() * 0.3));
        p.setPen(QPen(ink, 2));
    };
    // All sizes are shares of the given rectangle, so the same code draws the large controller and
    // the small one on the report sheet. For the 28 by 42 face, cw and ch are both 7: keys are 4.2
    // wide and 7.35 apart, and the last column ends at 4.2 + 14.7 + 4.2 = 23.1, inside the 28.
    auto controller = [&](QRectF r) {
        face(r, 4);
        const double cw = r.width() / 4, ch = r.height() / 6;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawEllipse(QRectF(r.left() + cw * 0.6 + col * cw * 1.05,
                                     r.top() + ch * 2.2 + row * ch * 1.2, cw * 0.6, ch * 0.7));
        p.setBrush(QColor(0x3c, 0xb0, 0x43));
        p.drawRect(QRectF(r.left() + cw * 0.6, r.top() + ch * 0.6, r.width() - cw * 1.2, ch * 0.9));
        p.setPen(QPen(ink, 2));
    };
    switch (kind) {
    case TButtonPicture::DeviceConsole:
        controller(QRectF(10, 3, 28, 42));
        break;
    case TButtonPicture::CardConsole:
        card(QRectF(4, 10, 40, 27));
        break;
    case TButtonPicture::PassRule:
        p.setBrush(paper);
        p.drawEllipse(QRectF(5, 5, 38, 38));
        p.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap));
        // Both hands start at the centre of the dial, 5 + 38 / 2 = 24.
        p.drawLine(QPointF(24, 24), QPointF(24, 12));
        p.drawLine(QPointF(24, 24), QPointF(33, 28));
        break;
    case TButtonPicture::ReportDevice:
        // The sheet is painted first because the controller overlaps it: the sheet reaches x = 38
        // and the controller begins at 26. The other two reports follow the same order.
        sheet();
        controller(QRectF(26, 24, 18, 22));
        break;
    case TButtonPicture::ReportCards:
        sheet();
        card(QRectF(20, 28, 26, 17));
        break;
    case TButtonPicture::ReportEvent:
        sheet();
        p.setBrush(QColor(0x3c, 0xb0, 0x43));
        p.drawEllipse(QRectF(26, 26, 19, 19));
        p.setPen(QPen(paper, 2, Qt::SolidLine, Qt::RoundCap));
        // The centre of this small dial is 26 + 19 / 2 = 35.5, so moving the circle means moving
        // both hands.
        p.drawLine(QPointF(35.5, 35.5), QPointF(35.5, 29.5));
        p.drawLine(QPointF(35.5, 35.5), QPointF(40, 38));
        break;
    }
    return pm;
}

#ifndef KEYLOFT_VERSION
// Used when the build defines no version; About then shows the name followed by a space. A value
// from the build must be a string literal, because QStringLiteral accepts nothing else.
#define KEYLOFT_VERSION ""
#endif

// Help, About: the program's name and version.
QString AboutText()
{
    return APP_DWMainCaption + QLatin1Char(' ') + QStringLiteral(KEYLOFT_VERSION);
}

// Makes a button without a caption, which ApplyLanguage supplies later. The fixed size keeps the
// six alike however long the captions are in a language.
QToolButton *LauncherButton(QWidget *parent, const char *name, TButtonPicture picture)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(202, 105);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(QIcon(ButtonPicture(picture)));
    b->setIconSize(QSize(48, 48));
    // A tool button normally takes the focus by Tab only; this lets a click give it the focus too.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}
}  // namespace

// All buttons, menus and the Languages object must exist before ApplyLanguage is called near the
// end, since it dereferences them. EventCheckTimer is created and connected here but not started,
// so Working answers false until StartWork has finished.
TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TMainForm"));
    SetTipFormOwner(this);
    ShowDbAwayNotice(this);

    Page_DW = new QTabWidget(this);
    Page_DW->setObjectName(QStringLiteral("Page_DW"));
    Page_DW->tabBar()->hide();
    Page_DW->setDocumentMode(true);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel_DW"));
    Page_DW->addTab(panel, QString());
    setCentralWidget(Page_DW);
    // The first rule finds the panel by its object name, so the two must be changed together or
    // the gradient is lost. The other rules reach the launcher buttons because those are children
    // of the panel; the menu bar is outside and keeps its own look.
    panel->setStyleSheet(QStringLiteral(
        "#Panel_DW { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E9F1FA, stop:1 #C7D8ED); }"
        "QToolButton { border: 1px solid #7FA7D8; border-radius: 8px; color: #083772;"
        " font-size: 15px; font-weight: bold; padding-top: 8px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:0.5 #E4EEFA,"
        " stop:1 #C9DDF4); }"
        "QToolButton:hover { border: 2px solid #4D9BEA;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:0.5 #EEF6FF,"
        " stop:1 #D8EAFF); }"
        "QToolButton:pressed { background: #BFD6F2; }"
        "QToolButton:focus { border: 2px solid #2F7FD0; }"));

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(40, 30, 40, 30);
    grid->setHorizontalSpacing(36);
    grid->setVerticalSpacing(22);
    Btn_DW_DeviceConsole = LauncherButton(panel, "Btn_DW_DeviceConsole", TButtonPicture::DeviceConsole);
    Btn_DW_CardConsole = LauncherButton(panel, "Btn_DW_CardConsole", TButtonPicture::CardConsole);
    Btn_DW_PassRule = LauncherButton(panel, "Btn_DW_PassRule", TButtonPicture::PassRule);
    Btn_DW_ReportDevice = LauncherButton(panel, "Btn_DW_ReportDevice", TButtonPicture::ReportDevice);
    Btn_DW_ReportCards = LauncherButton(panel, "Btn_DW_ReportCards", TButtonPicture::ReportCards);
    Btn_DW_ReportEvent = LauncherButton(panel, "Btn_DW_ReportEvent", TButtonPicture::ReportEvent);
    grid->addWidget(Btn_DW_DeviceConsole, 0, 0);
    grid->addWidget(Btn_DW_CardConsole, 1, 0);
    grid->addWidget(Btn_DW_PassRule, 2, 0);
    grid->addWidget(Btn_DW_ReportDevice, 0, 1);
    grid->addWidget(Btn_DW_ReportCards, 1, 1);
    grid->addWidget(Btn_DW_ReportEvent, 2, 1);

    // Each button is paired with a member of the opener table, not with the opener's present
    // value, so the table is read at the moment of the click.
    const struct {
        QToolButton *Button;
        TWindowOpener TKeyloftWindows::*Opener;
    } buttons[] = {{Btn_DW_DeviceConsole, &TKeyloftWindows::DeviceConsole},
                   {Btn_DW_CardConsole, &TKeyloftWindows::CardConsole},
                   {Btn_DW_PassRule, &TKeyloftWindows::PassRuleList},
                   {Btn_DW_ReportDevice, &TKeyloftWindows::DeviceListReport},
                   {Btn_DW_ReportCards, &TKeyloftWindows::CardReport},
                   {Btn_DW_ReportEvent, &TKeyloftWindows::EventReport}};
    // Builds the handler for one entry of the opener table. The member pointer is captured by
    // value, because the handler lives on after this constructor has returned. An empty entry
    // makes the click do nothing, and this window is passed to the opener.
    auto open = [this](TWindowOpener TKeyloftWindows::*opener) {
        return [this, opener] {
            if (const TWindowOpener &o = KeyloftWindows().*opener)
                o(this);
        };
    };
    for (const auto &b : buttons)
        Connect(b.Button, &QToolButton::clicked, this, open(b.Opener));

    MM_File = menuBar()->addMenu(QString());
    MM_File->setObjectName(QStringLiteral("MM_File"));
    auto item = [this](QMenu *menu, const char *name) {
        QAction *a = menu->addAction(QString());
        a->setObjectName(QLatin1String(name));
        return a;
    };
    MM_Management_CardType = item(MM_File, "MM_Management_CardType");
    MM_Management_UploadEvents = item(MM_File, "MM_Management_UploadEvents");
    MM_File->addSeparator();
    MM_Management_ChgPassword = item(MM_File, "MM_Management_ChgPassword");
    MM_Management_ChgAcct = item(MM_File, "MM_Management_ChgAcct");
    MM_File->addSeparator();
    MM_Management_Exit = item(MM_File, "MM_Management_Exit");
    Connect(MM_Management_CardType, &QAction::triggered, this, open(&TKeyloftWindows::CusCardType));
    Connect(MM_Management_UploadEvents, &QAction::triggered, this, open(&TKeyloftWindows::AutoUploadEvents));
    Connect(MM_Management_ChgPassword, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            ChangePassword();
            return true;
        });
    });
    Connect(MM_Management_ChgAcct, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            ChangeAccount();
            return true;
        });
    });
    Connect(MM_Management_Exit, &QAction::triggered, this, &QWidget::close);

    MM_Language = menuBar()->addMenu(QString());
    MM_Language->setObjectName(QStringLiteral("MM_Language"));
    // Pairs of a language code and the object name of its menu item. The choice arrives in
    // ChangeLanguage as a code, so the codes here must be ones that SwitchAccessLanguage and
    // GetCurrLanguageCode use.
    Languages = new TLanguageMenu(MM_Language, {{"ENU", "MM_Language_English"},
                                                {"FRA", "MM_Language_French"},
                                                {"DEU", "MM_Language_German"},
                                                {"ITA", "MM_Language_Italian"},
                                                {"PTG", "MM_Language_Portuguese"},
                                                {"ESP", "MM_Language_Spanish"},
                                                {"TRK", "MM_Language_Turkish"},
                                                {"SKY", "MM_Language_Slovak"},
                                                {"RUS", "MM_Language_Russian"},
                                                {"CHS", "MM_Language_SimpleChinese"},
                                                {"CHT", "MM_Language_TraditionalChinese"},
                                                {"CUS", "MM_Language_Custom"}});
    Connect(Languages, &TLanguageMenu::Chosen, this, &TMainForm::ChangeLanguage);

    MM_Help = menuBar()->addMenu(QString());
    MM_Help->setObjectName(QStringLiteral("MM_Help"));
    MM_Help_Content = item(MM_Help, "MM_Help_Content");
    MM_Help_About = item(MM_Help, "MM_Help_About");
    // There is no help text to show.
    MM_Help_Content->setVisible(false);
    Connect(MM_Help_About, &QAction::triggered, this, [] { ShowInfo(AboutText()); });

    EventCheckTimer = new QTimer(this);
    EventCheckTimer->setObjectName(QStringLiteral("EventCheckTimer"));
    EventCheckTimer->setInterval(kEventTickMs);
    Connect(EventCheckTimer, &QTimer::timeout, this, &TMainForm::EventCheckTimerTimer);

    FFirstActive = true;
    CheckCurrLanguage();
    ApplyLanguage();
    ShowLanguageItems();
    // The size of all six buttons, whichever of them are shown.
    setFixedSize(sizeHint());
    // Must follow setFixedSize: a hidden button drops out of the layout's size hint, and the
    // window would come out smaller.
    ShowWindowButtons();
}

// Copes with a StartWork that ended early or never ran: stopping an idle timer and resetting an
// empty FPump have no effect, and the transport is stopped only if it is running. The timer goes
// first so that no further tick is due while the pump is taken down.
TMainForm::~TMainForm()
{
    EventCheckTimer->stop();
    // What the pump took is stored and answered while the transport runs.
    FPump.reset();
    TUDPCmdTransfer &transfer = UDPCmdTransfer();
    if (transfer.Running())
        transfer.Stop();
}

// Buttons and menu entries are created with empty texts, so a new one stays blank until it gets a
// line here. The strings are copied into the widgets, which is why a switch of language has to
// call this again.
void TMainForm::ApplyLanguage()
{
    setWindowTitle(APP_DWMainCaption);
    Btn_DW_DeviceConsole->setText(APP_DW_Btn_DeviceConsole);
    Btn_DW_CardConsole->setText(APP_DW_Btn_CardConsole);
    Btn_DW_PassRule->setText(APP_DW_Btn_PassRule);
    Btn_DW_ReportDevice->setText(APP_DW_Btn_ReportDevice);
    Btn_DW_ReportCards->setText(APP_DW_Btn_ReportCard);
    Btn_DW_ReportEvent->setText(APP_DW_Btn_ReportEvent);
    MM_File->setTitle(App_Menu_File);
    MM_Management_CardType->setText(APP_DM_Menu_CardType);
    MM_Management_UploadEvents->setText(APP_DM_Menu_UploadEvents);
    MM_Management_ChgPassword->setText(App_Menu_ChangePassword);
    MM_Management_ChgAcct->setText(App_Menu_ChangeAccount);
    MM_Management_Exit->setText(APP_Menu_Exit);
    MM_Language->setTitle(APP_Menu_Language);
    MM_Help->setTitle(APP_Menu_Help);
    MM_Help_Content->setText(APP_Menu_Content);
    MM_Help_About->setText(APP_Menu_About);
    Languages->ApplyCaptions();
}

// Hides what has no window behind it. It tests the same table entries that the click handlers use,
// so a new launcher needs its entry in both places. Call it again if the table changes after this
// window was built.
void TMainForm::ShowWindowButtons()
{
    const TKeyloftWindows &w = KeyloftWindows();
    Btn_DW_DeviceConsole->setVisible(bool(w.DeviceConsole));
    Btn_DW_CardConsole->setVisible(bool(w.CardConsole));
    Btn_DW_PassRule->setVisible(bool(w.PassRuleList));
    Btn_DW_ReportDevice->setVisible(bool(w.DeviceListReport));
    Btn_DW_ReportCards->setVisible(bool(w.CardReport));
    Btn_DW_ReportEvent->setVisible(bool(w.EventReport));
    MM_Management_CardType->setVisible(bool(w.CusCardType));
    MM_Management_UploadEvents->setVisible(bool(w.AutoUploadEvents));
}

void TMainForm::CheckCurrLanguage()
{
    Languages->CheckCode(GetCurrLanguageCode());
}

void TMainForm::ShowLanguageItems()
{
    Languages->ShowItems();
}

// When the switch is refused, both the captions and the ticked item stay as they were. After a
// successful one ApplyLanguage must come second, because it copies the strings that are current at
// that moment.
void TMainForm::ChangeLanguage(const QString &code)
{
    if (!SwitchAccessLanguage(code))
        return;
    ApplyLanguage();
    CheckCurrLanguage();
}

void TMainForm::ChangePassword()
{
    // The dialog stores the new password for the account before it closes
    // with OK.
    TSYS_ChangePasswordForm form(this, &MyApp());
    ExecModal(form);
}

// Two refusals leave everything unchanged: the dialog being cancelled, and the login turning the
// account down. The title gets the new user's name only after both are passed. The edits can still
// be read after the dialog has closed, because the form lives on the stack until this method
// returns.
void TMainForm::ChangeAccount()
{
    TMyApplication &app = MyApp();
    TSYS_ChangeUserForm form(this, &app);
    if (ExecModal(form) != QDialog::Accepted)
        return;
    // The login refuses an account without right 3 and keeps the one
    // logged in.
    if (!app.ChangeAccount(form.Edit_Acct->text(), form.Edit_Password->text()))
        return;
    SetWindowTitleOnce(this, APP_DWMainCaption + QLatin1Char(' ') + app.User()->UserName);
}

// ---- device traffic --------------------------------------------------------------

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange is also sent when the window loses activation, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FirstActivate();
}

// The zero timer puts the start off until control is back in the event loop, after the window has
// been shown. Every later show comes through here as well, and the flag in FirstActivate turns
// those calls into nothing.
void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window manager that never activates the window must not leave the
    // program without its transport.
    QTimer::singleShot(0, this, GuardedSlot([this] { FirstActivate(); }));
}

void TMainForm::FirstActivate()
{
    if (!FFirstActive)
        return;
    // Cleared before the work, not after it: StartWork can open message boxes, and when one closes
    // the window is activated again, which would enter here a second time. It also means that a
    // failed start is not tried again.
    FFirstActive = false;
    RunGuarded([this] {
        StartWork();
        return true;
    });
}

// Each step depends on the one before: the pump is created only once the transport has started,
// and the timer runs only once there is a pump. On false there is neither, the reason has been
// reported and the window has been told to close. Trouble with the default pass rules or with the
// configuration port is shown but does not end the start.
bool TMainForm::StartWork()
{
    SetLogFile(QStringLiteral("Keyloft.txt"));
    // Without the default pass rules the program still answers and stores
    // the controllers' events: the failure is shown and the start goes on.
    // Values that records repeat are the operator's to mend (a card
    // operator may change cards, card types and controllers).
    RunGuarded([] {
        if (const QString repeated = DWBiz().DoAutoPatch(); !repeated.isEmpty())
            ShowError(repeated);
        return true;
    });

    TUDPCmdTransfer &transfer = UDPCmdTransfer();
    const TTransferSettings &s = transfer.Settings();
    // Only the PC address counts: a device on another address of this
    // machine holds the same port number without taking our datagrams.
    QString taken;
    // A result of 0 counts as no port taken, and only then is Start tried. So the text holds one
    // reason: the port found in use, for example the tip text, a space and 60000, or else the
    // error that Start left behind.
    if (const uint16_t port = TakenUDPPort(s))
        taken = APP_DW_Tip_UDPPort + QLatin1Char(' ') + QString::number(port);
    else if (!transfer.Start())
        taken = transfer.LastError();
    if (!taken.isEmpty()) {
        ReportStartFailure(lcKeyloft(), APP_Tip_UDPPortUsed, taken);
        close();
        return false;
    }
    if (!transfer.ConfigRunning()) {
        // This program does not use the configuration replies; the other
        // ports work, so it goes on.
        qCWarning(lcKeyloft).noquote() << "configuration port not bound:" << transfer.LastError();
        ShowError(APP_DW_Tip_ConfigPortUsed + QLatin1Char('\n') + APP_DW_Tip_UDPPort + QLatin1Char(' ') +
                  QString::number(s.ConfigPort));
    }
    FPump = std::make_unique<TDWEventPump>(UDPCmdTransfer(), DWCmdSender(), ProgramCommandFilter(),
                                           MyApp().MainDB);
    // Set before the timer starts, so a failure in the very first tick is already reported. The
    // handler captures nothing and therefore does not depend on this window; it writes the error
    // to the log and shows the notice for 5000 ms.
    FPump->OnError = [](const QString &error) {
        WriteLog(QStringLiteral("Card passes not stored, not answered: ") + error);
        ShowTipMsg(EventsNotStoredNotice(error), kPumpNoticeMs);
    };
    // Started last, so the first tick finds the pump complete.
    EventCheckTimer->start();
    return true;
}

// The timer doubles as the state flag: StartWork starts it as its final step, so true means that
// the transport came up and the pump was created.
bool TMainForm::Working() const
{
    return EventCheckTimer->isActive();
}

// Ticks come from the event loop on the window's own thread, so a slow Tick holds up the
// interface. A modal dialog runs an event loop of its own, and the pump goes on working beneath
// it.
void TMainForm::EventCheckTimerTimer()
{
    if (FPump)
        FPump->Tick();
}

/*
 * Takes a number on a modal dial pad and turns it into a target (IP, two address bytes and, when
 * found, the device record) plus the action chosen for it. DoInput shows the pad and waits in an
 * event loop of its own while pad buttons and typed keys edit FText. An action button has
 * ResolveDialInput read that text; on success the results are stored and Finish ends the loop, on
 * failure an error shows and the pad stays open. A handset hangup or closing the window also goes
 * through Finish, as a cancel.
 */
#include "wardruninputkbform.h"

#include "appmessage.h"
#include "bmpbutton.h"
#include "console_strings.h"
#include "wardrunlog.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "guardedslot.h"
#include "handsetcmd.h"
#include "myapplication.h"
#include "sysipconfig.h"
#include "utils.h"
#include "wardrunbiz.h"
#include "wardrunchannelmedia.h"
#include "wardrunsettings.h"
#include "waveplayer.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// A door station's number 1..12 as its address: two equal bytes D0..DB.
bool DoorStationCode(const QString &digits, QByteArray &addr)
{
    // At most four digits, so toInt cannot overflow; leading zeros count for nothing, "0012" is
    // 12.
    if (digits.isEmpty() || digits.size() > 4 || !IsDigits(digits))
        return false;
    const int n = digits.toInt();
    if (n < 1 || n > 12)
        return false;
    // 1 gives 0xCF + 1 = 0xD0, 12 gives 0xDB.
    const char code = char(0xCF + n);
    addr = QByteArray(2, code);
    return true;
}

// An IP from the part before the dash. The database's own call numbers go first; only when they
// give nothing, or the lookup throws, is the part read as the last octet on the console's segment.
// With no database only the octet form works.
bool IPPart(const QString &part, TMyADOConnection *db, QString &ip)
{
    if (db) {
        try {
            TWardrun_BizObject biz(db);
            ip = biz.GetCallIP(part);
            if (!ip.isEmpty())
                return true;
        } catch (const std::exception &e) {
            // The number is read as a last octet below.
            qCWarning(lcWardrun) << "IP input lookup failed:" << e.what();
        }
    }
    if (part.isEmpty() || !IsDigits(part) || part.size() > 3)
        return false;
    const int v = part.toInt();
    // 0 and 1 are refused as well as 255, so the octet is 2 to 254; "005" passes as 5.
    if (v < 2 || v > 254)
        return false;
    ip = GetSysIPPrefix3() + QLatin1Char('.') + QString::number(v);
    return true;
}

}  // namespace

// Tries the whole text as a device's number first, then as IP part and address. The result in out
// counts only when this returns true: a bad address after a good IP part leaves out.IP filled.
bool ResolveDialInput(const QString &text, TInputResolve how, TMyADOConnection *db, TInputTarget &out)
{
    out = TInputTarget();
    if (db) {
        try {
            TDM_BizObject dm(db);
            out.DevItem = dm.GetDeviceByInput(text);
        } catch (const std::exception &e) {
            // Without the lookup the text is read as IP and address.
            qCWarning(lcWardrun) << "device input lookup failed:" << e.what();
        }
    }
    if (out.DevItem) {
        const TDeviceType t = out.DevItem->FDeviceType;
        // A camera can be monitored but not called, a dtIM called but not monitored. Reset takes
        // the same types as Call.
        const bool fits = how == TInputResolve::Monitor ? (t == dtDS || t == dtCDS || t == dtX470CAM)
                                                        : (t == dtDS || t == dtIM || t == dtCDS);
        if (fits) {
            out.IP = out.DevItem->FIP;
            out.DevAddr = out.DevItem->GetUnifyAddr2();
            return true;
        }
        // A device of the wrong type must not stay in out, or the IP read below would travel with
        // a record that is not its own.
        out.DevItem.reset();
    }
    // A reset needs no address, so the text is not split: "12-3" goes to IPPart whole.
    if (how == TInputResolve::Reset)
        return IPPart(text, db, out.IP);

    const int dash = text.indexOf(QLatin1Char('-'));
    const QString ipPart = dash < 0 ? text : text.left(dash);
    if (!IPPart(ipPart, db, out.IP))
        return false;
    if (dash < 0) {
        // With no address given, a call gets two zero bytes, while monitoring and unlocking get D0
        // D0, the code of door station 1.
        out.DevAddr = how == TInputResolve::Call ? QByteArray(2, '\0') : QByteArray(2, char(0xD0));
        return true;
    }
    const QString addr = text.mid(dash + 1);
    if (addr.isEmpty() || addr.size() > 4 || !IsDigits(addr))
        return false;
    // Four digits in a call are packed two to a byte: "12-0304" gives the bytes 03 04. Shorter
    // ones are a door station number, so "12-3" gives D2 D2. For monitoring and unlocking four
    // digits are a station number too: "12-0012" gives DB DB.
    if (how == TInputResolve::Call && addr.size() == 4) {
        out.DevAddr = QByteArray(2, '\0');
        out.DevAddr[0] = char((addr[0].digitValue() << 4) | addr[1].digitValue());
        out.DevAddr[1] = char((addr[2].digitValue() << 4) | addr[3].digitValue());
        return true;
    }
    return DoorStationCode(addr, out.DevAddr);
}

TWardrunInputKBForm::TWardrunInputKBForm(QWidget *owner) : TBaseBlackForm(owner)
{
    setObjectName(QStringLiteral("WardrunInputKBForm"));
    ImgBtn_Min->hide();
    ImgBtn_Max->hide();
    ImgBtn_Restore->hide();
    auto *grid = new QGridLayout(ClientPanel);
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setSpacing(6);
    InputLabel = new QLabel(ClientPanel);
    InputLabel->setObjectName(QStringLiteral("InputLabel"));
    InputLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    InputLabel->setTextFormat(Qt::PlainText);
    InputLabel->setMinimumHeight(44);
    InputLabel->setStyleSheet(QStringLiteral(
        "QLabel{background:#101010;color:#7CFC00;font-size:28px;font-family:monospace;padding:2px 8px;"
        "border:1px solid #707070;}"));

    const QString keyStyle = QStringLiteral("QPushButton{background:#3a3a3a;color:#f0f0f0;font-size:17px;"
                                            "font-weight:bold;border:1px solid #5a5a5a;}"
                                            "QPushButton:pressed{background:#5a5a5a;}");
    // Digits on the left (with "-" and Back), the letters beside them.
    const QString layout[5] = {QStringLiteral("123AB"), QStringLiteral("456CD"), QStringLiteral("789EF"),
                               QStringLiteral("-0 GH"), QStringLiteral("   IJ")};
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < layout[row].size(); ++col) {
            const QChar k = layout[row][col];
            // The blanks keep cells free: the one beside 0 for Back, the three in the last row for
            // Clear.
            if (k == QLatin1Char(' '))
                continue;
            auto *b = new QPushButton(QString(k), ClientPanel);
            b->setObjectName(QStringLiteral("Key_") +
                             (k == QLatin1Char('-') ? QStringLiteral("Sharp") : QString(k)));
            b->setFixedSize(52, 42);
            // The buttons take no focus, so typed keys keep reaching keyPressEvent after a click,
            // and the space bar does not press the last button again.
            b->setFocusPolicy(Qt::NoFocus);
            b->setStyleSheet(keyStyle);
            Connect(b, &QPushButton::clicked, this, [this, k] { KeyPress(k); });
            // Grid row 0 belongs to the input label, hence row + 1.
            grid->addWidget(b, row + 1, col);
        }
    }
    const QString actStyle = QStringLiteral("QPushButton{background:#24507a;color:white;font-size:13px;font-"
                                            "weight:bold;border:1px solid #3a6fa0;}"
                                            "QPushButton:pressed{background:#3a6fa0;}");
    auto action = [&](TInputResult r, int row, int col) {
        auto *b = new QPushButton(ClientPanel);
        b->setMinimumSize(104, 42);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(actStyle);
        // r is captured by value, since the click comes long after the constructor's locals are
        // gone.
        Connect(b, &QPushButton::clicked, this, [this, r] { Action(r); });
        grid->addWidget(b, row, col);
        return b;
    };
    Btn_Back = new QPushButton(ClientPanel);
    Btn_Clear = new QPushButton(ClientPanel);
    for (QPushButton *b : {Btn_Back, Btn_Clear}) {
        b->setMinimumSize(52, 42);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(keyStyle);
    }
    grid->addWidget(Btn_Back, 4, 2);
    grid->addWidget(Btn_Clear, 5, 0, 1, 3);
    Connect(Btn_Back, &QPushButton::clicked, this, &TWardrunInputKBForm::Back);
    Connect(Btn_Clear, &QPushButton::clicked, this, &TWardrunInputKBForm::Clear);
    Btn_Call = action(TInputResult::irCall, 1, 5);
    Btn_Mon = action(TInputResult::irMon, 1, 6);
    Btn_UnLock1 = action(TInputResult::irUnLock1, 2, 5);
    Btn_UnLock2 = action(TInputResult::irUnlock2, 2, 6);
    Btn_ResetIPC = action(TInputResult::irResetIPC, 3, 5);
    Btn_ResetX470 = action(TInputResult::irResetX470, 3, 6);
    grid->setColumnMinimumWidth(4, 52);
    grid->setColumnStretch(7, 1);
    grid->addWidget(InputLabel, 0, 0, 1, 7);
    ApplyLanguage();
    resize(560, 360);
}

TWardrunInputKBForm::~TWardrunInputKBForm() = default;

void TWardrunInputKBForm::ApplyLanguage()
{
    TBaseBlackForm::ApplyLanguage();
    setWindowTitle(QStringLiteral("Input"));
    if (Label_Caption1)
        Label_Caption1->setText(QStringLiteral("Input"));
    // Btn_Call stands for all the buttons here; the constructor calls this once they all exist.
    if (!Btn_Call)
        return;
    Btn_Call->setText(APP_Wardrun_Btn_Call);
    Btn_Mon->setText(APP_Wardrun_Btn_Mon);
    Btn_UnLock1->setText(APP_Wardrun_Btn_Unlock1);
    Btn_UnLock2->setText(APP_Wardrun_Btn_Unlock2);
    Btn_ResetIPC->setText(APP_Wardrun_Btn_ResetIPC);
    Btn_ResetX470->setText(APP_Wardrun_Btn_ResetX470);
    Btn_Back->setText(APP_Wardrun_Btn_Back);
    Btn_Clear->setText(APP_Wardrun_Btn_Clear);
}

void TWardrunInputKBForm::Sound(const QString &name)
{
    FPlayed << name;
    PlayWave(WardrunSoundFile(name), false);
}

// FText is what Action resolves and the label is what the user sees; editing through here keeps
// the two the same.
void TWardrunInputKBForm::SetText(const QString &text)
{
    FText = text;
    InputLabel->setText(text);
}

void TWardrunInputKBForm::KeyPress(QChar key)
{
    // At full length the key is dropped without a sound.
    if (FText.size() >= DialPadMaxLength)
        return;
    SetText(FText + key);
    Sound(QStringLiteral("Num") + (key == QLatin1Char('-') ? QStringLiteral("Sharp") : QString(key)) +
          QStringLiteral(".wav"));
}

void TWardrunInputKBForm::Back()
{
    if (FText.isEmpty())
        return;
    SetText(FText.left(FText.size() - 1));
    Sound(QStringLiteral("InputBack.wav"));
}

void TWardrunInputKBForm::Clear()
{
    SetText(QString());
    Sound(QStringLiteral("Clear.wav"));
}

// Typed keys follow the pad: letters are upper-cased first, so "a" enters A. They make no key
// sound, except Backspace, which goes through Back. A pad character is consumed even when the text
// is full; other keys, Enter among them, go to the base form.
void TWardrunInputKBForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Backspace) {
        Back();
        return;
    }
    const QString t = e->text().toUpper();
    if (t.size() == 1) {
        const QChar c = t[0];
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('J')) || c == QLatin1Char('-')) {
            if (FText.size() < DialPadMaxLength)
                SetText(FText + c);
            return;
        }
    }
    TBaseBlackForm::keyPressEvent(e);
}

// Returns true only when the text was resolved and the pad finished. After a failure the text
// stays for correction.
bool TWardrunInputKBForm::Action(TInputResult result)
{
    if (FText.isEmpty()) {
        ShowError(APP_Wardrun_Tip_InputDest);
        return false;
    }
    // A connection set on the form goes before the application's main one. With neither, db stays
    // null and the text is read by its digits alone.
    TMyADOConnection *db = FDB;
    if (!db && TMyApplication::Instance() && MyApp().MainDB.Connected())
        db = &MyApp().MainDB;
    // Unlocking resolves as monitoring does, so it reaches the same device types.
    const TInputResolve how = result == TInputResult::irCall ? TInputResolve::Call
                              : (result == TInputResult::irResetIPC || result == TInputResult::irResetX470)
                                  ? TInputResolve::Reset
                                  : TInputResolve::Monitor;
    FDevItem.reset();
    TInputTarget target;
    if (!ResolveDialInput(FText, how, db, target)) {
        ShowError(APP_Wardrun_Tip_InputError);
        return false;
    }
    // The results are stored before Finish, because DoInput's caller goes on as soon as the loop
    // ends. FDevItem stays null when the text was read as an IP.
    FIP = target.IP;
    FDevAddr = target.DevAddr;
    FDevItem = std::move(target.DevItem);
    FReturnType = result;
    Finish(true);
    return true;
}

// The single way out of the pad. It hides rather than closes, so closeEvent is not run again;
// FLoop is null when no DoInput is waiting.
void TWardrunInputKBForm::Finish(bool ok)
{
    FOk = ok;
    hide();
    if (FLoop)
        FLoop->quit();
}

// Blocks until Finish runs, while timers and handset events are still served. The form must
// outlive the call, since members are read after the loop. One call at a time: FLoop holds a
// single loop.
TInputResult TWardrunInputKBForm::DoInput()
{
    // Cleared first, so a loop ended by anything but a successful Action returns irCancel.
    FOk = false;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    FLoop = &loop;
    loop.exec();
    // The loop is a local of this call; a Finish coming later must not find a pointer to it.
    FLoop = nullptr;
    return FOk ? FReturnType : TInputResult::irCancel;
}

void TWardrunInputKBForm::DoProcHSEvent(const THSBaseCmd &cmd)
{
    // Only a hangup matters here; other handset commands leave the pad as it is.
    if (dynamic_cast<const THSCmd_Hangup *>(&cmd))
        Finish(false);
}

void TWardrunInputKBForm::closeEvent(QCloseEvent *e)
{
    e->accept();
    // Without this, DoInput would go on waiting behind a closed window.
    Finish(false);
}

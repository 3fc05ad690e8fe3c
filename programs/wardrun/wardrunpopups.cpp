/*
 * Shows three small frameless windows above the others: a short text tip, a volume display and an
 * alarm tip. Each is a single instance built by its getter on first use and built again if it has
 * been destroyed, since the globals are QPointers. Single-shot timers take the windows down, and
 * the tip and volume forms restart theirs whenever they are updated. The volume form follows its
 * mixer's signal as well as its own steps, while the alarm tip remembers one alarm ID and hands it
 * out when clicked.
 */
#include "wardrunpopups.h"

#include "apppaths.h"
#include "console_strings.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dmtypes.h"
#include "wardrunlog.h"
#include "guardedslot.h"
#include "waveplayer.h"
#include "wardrunsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QPointer<QWidget> gOwner;
QPointer<TWardrunTipForm> gTip;
QPointer<TVolumeForm> gVolume;
QPointer<TAlarmTipForm> gAlarmTip;
std::function<std::unique_ptr<TVolumeMixer>()> gMixerFactory;

// The mask is computed from the current rectangle and does not follow a later resize, so it has to
// be set again after every change of size.
void SetRoundShape(QWidget *w, int corner)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), corner, corner);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CentreOnScreen(QWidget *w)
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        w->move(s->availableGeometry().center() - w->rect().center());
}

const Qt::WindowFlags kPopupFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

}  // namespace

// Takes effect only for a tip or volume form created afterwards; an existing one keeps its parent.
// The owner deletes its child popups with itself, which clears their QPointers. The alarm tip does
// not use this owner.
void SetWardrunPopupOwner(QWidget *owner)
{
    gOwner = owner;
}

// ---- tip popup

TWardrunTipForm::TWardrunTipForm(QWidget *owner) : QWidget(owner, kPopupFlags)
{
    // Keeps the keyboard focus where it is when the tip comes up.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(200.0 / 255.0);
    setFixedHeight(99);
    Label_Tip = new QLabel(this);
    Label_Tip->setTextFormat(Qt::PlainText);
    Label_Tip->setAlignment(Qt::AlignCenter);
    QFont f = Label_Tip->font();
    f.setPixelSize(16);
    Label_Tip->setFont(f);
    Label_Tip->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Connect(Timer, &QTimer::timeout, this, [this] {
        Timer->stop();
        hide();
    });
    resize(200, 99);
}

// A text 300 pixels wide gives a 320 pixel window, and a short one stays at 200. A call while the
// tip is visible replaces the text and restarts the time, but does not centre the window again. A
// wait of zero or less becomes 1 ms.
void TWardrunTipForm::ShowTip(const QString &Str, int waittime)
{
    const int width = qMax(200, QFontMetrics(Label_Tip->font()).horizontalAdvance(Str) + 20);
    setFixedWidth(width);
    resize(width, 99);
    SetRoundShape(this, 10);
    Label_Tip->setGeometry(0, 24, width, height() - 24);
    Label_Tip->setText(Str);
    Timer->start(qMax(1, waittime));
    if (isVisible()) {
        update();
    } else {
        CentreOnScreen(this);
        show();
        raise();
    }
}

void TWardrunTipForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(24, 24, 24));
    p.fillRect(QRect(0, 0, width(), 24), QColor(128, 128, 128));
    p.setPen(QPen(Qt::white, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 8, 8);
}

TWardrunTipForm *GetWardrunTipForm()
{
    if (!gTip)
        gTip = new TWardrunTipForm(gOwner);
    return gTip;
}

void ShowWardrunTip(const QString &text, int milliseconds)
{
    GetWardrunTipForm()->ShowTip(text, milliseconds);
}

// ---- volume popup

TVolumeForm::TVolumeForm(std::unique_ptr<TVolumeMixer> mixer, QWidget *owner)
    : QWidget(owner, kPopupFlags), FMixer(mixer ? std::move(mixer) : CreateSystemMixer())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(180.0 / 255.0);
    setFixedSize(320, 320);
    // The levels are read before the signal is connected, so building the form does not depend on
    // a change being reported first.
    FHaveMic = FMixer->HasLine(TVolumeLine::Mic);
    FAudioVolume = FMixer->Volume(TVolumeLine::Speaker);
    FMicVolume = FMixer->Volume(TVolumeLine::Mic);
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(2000);
    Connect(Timer, &QTimer::timeout, this, &QWidget::hide);
    Connect(FMixer.get(), &TVolumeMixer::VolumeChanged, this, &TVolumeForm::MixerChanged);
    SetRoundShape(this, 20);
}

// Without a microphone line the microphone keys do nothing, not even show the form. A hidden form
// is brought up with the old level first, then the step is made and the new level drawn.
void TVolumeForm::Step(TVolumeLine line, bool up)
{
    if (line == TVolumeLine::Mic && !FHaveMic)
        return;
    FVolumeType = line;
    if (!isVisible())
        UpdateVolume();
    const int v = StepVolume(*FMixer, line, up);
    (line == TVolumeLine::Speaker ? FAudioVolume : FMicVolume) = v;
    UpdateVolume();
}

void TVolumeForm::AddAudioVolume()
{
    Step(TVolumeLine::Speaker, true);
}
void TVolumeForm::SubAudioVolume()
{
    Step(TVolumeLine::Speaker, false);
}
void TVolumeForm::AddMicVolume()
{
    Step(TVolumeLine::Mic, true);
}
void TVolumeForm::SubMicVolume()
{
    Step(TVolumeLine::Mic, false);
}

// A change reported by the mixer also brings the form up and switches the picture to the line that
// changed.
void TVolumeForm::MixerChanged(TVolumeLine line, int volume)
{
    FVolumeType = line;
    (line == TVolumeLine::Speaker ? FAudioVolume : FMicVolume) = volume;
    UpdateVolume();
}

// Restarting the timer on each change keeps the form up until 2 s after the last one.
void TVolumeForm::UpdateVolume()
{
    Timer->start();
    if (isVisible()) {
        update();
    } else {
        CentreOnScreen(this);
        show();
        raise();
    }
}

void TVolumeForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(24, 24, 24));
    p.setPen(QPen(Qt::white, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 18, 18);
    // The picture: a speaker, or a microphone, drawn in the upper part.
    const QRectF pic(32, 20, 256, 256 - 40);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = pic.center();
    if (FVolumeType == TVolumeLine::Speaker) {
        QPolygonF body{{c.x() - 70, c.y() - 25}, {c.x() - 40, c.y() - 25}, {c.x(), c.y() - 65},
                       {c.x(), c.y() + 65},      {c.x() - 40, c.y() + 25}, {c.x() - 70, c.y() + 25}};
        p.drawPolygon(body);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from
        // -45 over 90 degrees opens the three waves to the right.
        for (int r = 30; r <= 90; r += 30)
            p.drawArc(QRectF(c.x() - r + 10, c.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    } else {
        p.drawRoundedRect(QRectF(c.x() - 25, c.y() - 80, 50, 100), 25, 25);
        p.drawArc(QRectF(c.x() - 50, c.y() - 40, 100, 90), 180 * 16, 180 * 16);
        p.drawLine(QPointF(c.x(), c.y() + 50), QPointF(c.x(), c.y() + 75));
        p.drawLine(QPointF(c.x() - 30, c.y() + 75), QPointF(c.x() + 30, c.y() + 75));
    }
    const int shown = VolumeStepOf(FVolumeType == TVolumeLine::Speaker ? FAudioVolume : FMicVolume);
    p.setPen(Qt::NoPen);
    // Sixteen bars, 10 pixels wide at a pitch of 16, span x 32 to 282. With shown at 5, bars 0 to
    // 4 are blue and the rest grey.
    for (int i = 0; i < 16; ++i) {
        p.setBrush(i < shown ? QColor(0, 120, 255) : QColor(64, 64, 64));
        p.drawRect(QRect(32 + i * 16, height() - 48, 10, 16));
    }
}

// The factory is asked only when GetVolumeForm builds a form, so it must be set before the first
// use; a form already there keeps its mixer.
void SetVolumeFormMixerFactory(std::function<std::unique_ptr<TVolumeMixer>()> factory)
{
    gMixerFactory = std::move(factory);
}

TVolumeForm *GetVolumeForm()
{
    if (!gVolume)
        gVolume = new TVolumeForm(gMixerFactory ? gMixerFactory() : nullptr, gOwner);
    return gVolume;
}

// ---- alarm tip

TAlarmTipForm::TAlarmTipForm(QWidget *owner) : QWidget(owner, kPopupFlags)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(APP_Wardrun_Label_Alarm);
    setFixedSize(260, 130);
    setStyleSheet(QStringLiteral("TAlarmTipForm { background: white; border: 1px solid #3070c0; }"));
    // A plain QWidget subclass does not paint the background and border of its style sheet without
    // this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(APP_Wardrun_Label_Alarm, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("background: #3070c0; color: white; padding: 3px;"));
    Lable_AlarmTitle = new QLabel(this);
    Label_AlarmDesc = new QLabel(this);
    for (QLabel *l : {Lable_AlarmTitle, Label_AlarmDesc}) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
    }
    QFont f = Lable_AlarmTitle->font();
    f.setPixelSize(16);
    Lable_AlarmTitle->setFont(f);
    layout->addWidget(caption);
    layout->addWidget(Lable_AlarmTitle);
    layout->addWidget(Label_AlarmDesc);
    CloseTimer = new QTimer(this);
    CloseTimer->setSingleShot(true);
    Connect(CloseTimer, &QTimer::timeout, this, &QWidget::close);
    // A modal window may open or close while the tip is up, so its parent window is chosen anew
    // whenever the focus moves.
    Connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (isVisible())
            FollowModalWindow();
    });
}

void TAlarmTipForm::FollowModalWindow()
{
    // A modal window (the dial pad the handset opened, a box) holds the
    // clicks of every window but its own; the tip rides on it and keeps its
    // click, which opens the alarm whatever else is open.
    QWindow *tip = windowHandle();
    // There is no native window to attach until the tip has been shown once.
    if (!tip)
        return;
    QWidget *modal = QApplication::activeModalWidget();
    // With no modal window open the holder is null, which detaches the tip from the one it rode on
    // before.
    QWindow *holder = modal && modal != this ? modal->window()->windowHandle() : nullptr;
    if (tip->transientParent() != holder)
        tip->setTransientParent(holder);
}

// A new alarm takes over the tip: a click then reports only the latest ID. Hiding first makes the
// later show() a fresh one, and hide() does not pass through closeEvent, so it does not stop the
// sound.
void TAlarmTipForm::ShowTip(const QString &title, const QString &description, const QString &alarmID)
{
    hide();
    FAlarmID = alarmID;
    Lable_AlarmTitle->setText(title);
    Label_AlarmDesc->setText(description);
    const TWardrunSettings &s = WardrunSettings();
    const QString sound = s.AbsoluteAlarmSoundFile();
    if (s.Alarm_Sound && QFileInfo::exists(sound))
        PlayWave(sound, s.Alarm_SoundPlayTime == 1);
    CloseTimer->setInterval(AlarmTipCloseSeconds(s.Alarm_IgnoneTime) * 1000);
    QRect work(0, 0, 1024, 768);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        work = screen->availableGeometry();
    // The tip rises from below the work area onto its bottom edge.
    int top = work.bottom() + 1;
    move(work.right() + 1 - width(), top);
    show();
    raise();
    while (top + height() > work.bottom() + 1)
        top -= 10;
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. In the 1024 x 768
    // fallback area the 260 x 130 tip ends at (764, 638).
    move(work.right() + 1 - width(), work.bottom() + 1 - height());
    // Must come after show(), which creates the window handle this needs.
    FollowModalWindow();
    CloseTimer->start();
}

// close() runs closeEvent at once, so sound and timer are stopped before the receivers of Clicked
// open anything. The form is only hidden by it, not deleted, so FAlarmID is still valid for the
// signal.
void TAlarmTipForm::mousePressEvent(QMouseEvent *)
{
    CloseTimer->stop();
    close();
    emit Clicked(FAlarmID);
}

// The timeout and the click both end here, which makes it the one place to stop the sound.
void TAlarmTipForm::closeEvent(QCloseEvent *e)
{
    StopWave();
    CloseTimer->stop();
    e->accept();
}

TAlarmTipForm *GetAlarmTipForm()
{
    if (!gAlarmTip)
        gAlarmTip = new TAlarmTipForm(nullptr);
    return gAlarmTip;
}

// The parent is looked up only for a known device that names one; a parent not found stays null
// and the title falls back to the device's own name.
QString AlarmTipTitle(TDM_BizObject &dm, const QString &ip, const QByteArray &unifyAddr)
{
    std::unique_ptr<TDeviceItem> dev = dm.GetDeviceByAddr(ip, unifyAddr);
    std::unique_ptr<TDeviceItem> parent =
        dev && !dev->FParentID.isEmpty() ? dm.GetDeviceByID(dev->FParentID) : nullptr;
    return AlarmTipTitleOf(dev.get(), parent.get(), ip, unifyAddr);
}

QString AlarmTipTitleOf(const TDeviceItem *dev, const TDeviceItem *parent, const QString &ip,
                        const QByteArray &unifyAddr)
{
    if (dev) {
        if (parent)
            return parent->FDeviceName + QLatin1Char('-') + dev->FDeviceName;
        return dev->FDeviceName;
    }
    // An unknown device is titled by its address: a last octet of 7 gives "007-" and the display
    // address. A missing or unreadable octet counts as 0 and gives "000-".
    const QString lastOctet = ip.section(QLatin1Char('.'), 3, 3);
    return QStringLiteral("%1").arg(lastOctet.toInt(), 3, 10, QLatin1Char('0')) + QLatin1Char('-') +
           UnifyAddrToDispAddr(unifyAddr);
}

// The setting is tested before the form is fetched, so with tips switched off neither window nor
// sound is started, and the caller learns it from the false.
bool ShowAlarmTip(const QString &title, const QString &description, const QString &alarmID)
{
    if (!WardrunSettings().Alarm_TipShow)
        return false;
    GetAlarmTipForm()->ShowTip(title, description, alarmID);
    return true;
}

/*
 * Lets the guard see, hear and steer one call: it builds the call window, passes clicks, timer
 * ticks, peer commands and handset keys to FCall, and carries out what FCall asks back through the
 * view methods. FCall and the window share the call item and the media channel FMedia. Until the
 * first video picture arrives, labels on the panel carry the texts; after that PaintOverlay draws
 * them into a bitmap and ApplyOverlay hands it to the channel. An outgoing call holds its caller
 * in a nested event loop until CloseCallWindow quits it. Hiding is refused while the call item is
 * not idle.
 */
#include "wardruntalkform.h"

#include "apppaths.h"
#include "bmpbutton.h"
#include "console_strings.h"
#include "wardrunlog.h"
#include "deviceitem.h"
#include "guardedslot.h"
#include "handsetcmd.h"
#include "mediaweave.h"
#include "skindraw.h"
#include "wardrunpopups.h"
#include "wardrunsettings.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

QString AniFile(const QString &name)
{
    return AniPath() + name;
}

}  // namespace

TWardrunTalkForm::TWardrunTalkForm(QWidget *owner) : TBaseBlackForm(owner), FCall(nullptr, *this)
{
    setObjectName(QStringLiteral("WardrunTalkForm"));
    SetSizeable(true);
    ImgBtn_Min->hide();
    ImgBtn_Close->hide();
    setMinimumSize(550, 300 + 38);
    resize(720, 600);

    VideoPanel = new QWidget(ClientPanel);
    VideoPanel->setObjectName(QStringLiteral("VideoPanel"));
    VideoPanel->setAttribute(Qt::WA_NativeWindow);
    VideoPanel->setAutoFillBackground(true);
    QPalette pal = VideoPanel->palette();
    pal.setColor(QPalette::Window, QColor(16, 16, 16));
    pal.setColor(QPalette::WindowText, QColor(230, 230, 230));
    VideoPanel->setPalette(pal);
    VideoPanel->installEventFilter(this);
    // The library draws into a window of its own inside the one it is given,
    // above every text of that window; the video gets a window that is shown
    // only while the video runs, so that the texts of a call without video
    // stay in sight.
    VideoHost = new QWidget(VideoPanel);
    VideoHost->setObjectName(QStringLiteral("VideoHost"));
    VideoHost->setAttribute(Qt::WA_NativeWindow);
    VideoHost->hide();

    Label_Tip = new QLabel(VideoPanel);
    Label_Tip->setObjectName(QStringLiteral("Label_Tip"));
    Label_Tip->setAlignment(Qt::AlignCenter);
    Label_Tip->setTextFormat(Qt::PlainText);
    QFont big = Label_Tip->font();
    big.setPixelSize(22);
    big.setBold(true);
    Label_Tip->setFont(big);
    Label_Tip->hide();
    Label_Time = new QLabel(QStringLiteral("00:00"), VideoPanel);
    Label_Time->setObjectName(QStringLiteral("Label_Time"));
    Label_Time->setFont(big);
    Label_Time->hide();
    // The texts' colour by a style of their own: the owner's style sheet
    // stops the panel's palette from reaching them.
    for (QLabel *l : {Label_Tip, Label_Time})
        l->setStyleSheet(QStringLiteral("color:#f0f0f0;background:transparent;"));
    Image_tip = new QLabel(VideoPanel);
    Image_tip->hide();
    Shape_Recording = new QFrame(VideoPanel);
    Shape_Recording->setFixedSize(14, 14);
    Shape_Recording->setStyleSheet(QStringLiteral("background:#e00000;border-radius:7px;"));
    Shape_Recording->move(10, 10);
    Shape_Recording->hide();

    BottomBar = new QFrame(ClientPanel);
    BottomBar->setObjectName(QStringLiteral("TalkBottomBar"));
    Btn_Cap = BarButton(QStringLiteral("\u25CE"));
    Btn_Record = BarButton(QStringLiteral("\u25CF"));
    // A click flips the checked mark by itself, before any recording starts or stops;
    // UpdateButtons later sets it from the channel's real state.
    Btn_Record->setCheckable(true);
    // The locks by their names: no picture font is sure to have a key.
    Btn_UnLock1 = BarButton(QString());
    Btn_UnLock2 = BarButton(QString());
    for (QToolButton *b : {Btn_UnLock1, Btn_UnLock2}) {
        b->setFixedWidth(76);
        b->setStyleSheet(b->styleSheet() +
                         QStringLiteral("QToolButton{border:1px solid #6a6a6a;border-radius:3px;}"));
    }
    Image_AudioVolume = new QLabel(QStringLiteral("\u266A"), BottomBar);
    Btn_AudioVolumeDown = BarButton(QStringLiteral("\u2212"));
    Btn_AudioVolumeUp = BarButton(QStringLiteral("+"));
    Image_MicVolume = new QLabel(QStringLiteral("\u2706"), BottomBar);
    Btn_MicVolumeDown = BarButton(QStringLiteral("\u2212"));
    Btn_MicVolumeUp = BarButton(QStringLiteral("+"));
    for (QLabel *l : {Image_AudioVolume, Image_MicVolume}) {
        l->setStyleSheet(QStringLiteral("color:#d0d0d0;font-size:16px;"));
        l->setFixedWidth(18);
    }
    Btn_Accept = new QPushButton(BottomBar);
    Btn_Refuse = new QPushButton(BottomBar);
    Btn_Hangup = new QPushButton(BottomBar);
    Btn_Accept->setStyleSheet(
        QStringLiteral("QPushButton{background:#2f8f3a;color:white;font-weight:bold;}"));
    Btn_Refuse->setStyleSheet(
        QStringLiteral("QPushButton{background:#b03030;color:white;font-weight:bold;}"));
    Btn_Hangup->setStyleSheet(
        QStringLiteral("QPushButton{background:#b03030;color:white;font-weight:bold;}"));
    for (QPushButton *b : {Btn_Accept, Btn_Refuse, Btn_Hangup}) {
        b->setFixedSize(100, 34);
        b->setFocusPolicy(Qt::NoFocus);
    }

    Connect(Btn_Accept, &QPushButton::clicked, this, [this] { FCall.Accept(); });
    Connect(Btn_Refuse, &QPushButton::clicked, this, [this] { FCall.Refuse(); });
    Connect(Btn_Hangup, &QPushButton::clicked, this, [this] { FCall.Hangup(); });
    Connect(Btn_Cap, &QToolButton::clicked, this, [this] { DoCap(); });
    Connect(Btn_Record, &QToolButton::clicked, this, [this] { FCall.ToggleRecord(); });
    Connect(Btn_UnLock1, &QToolButton::clicked, this, [this] { FCall.UnLock(1); });
    Connect(Btn_UnLock2, &QToolButton::clicked, this, [this] { FCall.UnLock(2); });
    Connect(Btn_AudioVolumeUp, &QToolButton::clicked, this, [] { GetVolumeForm()->AddAudioVolume(); });
    Connect(Btn_AudioVolumeDown, &QToolButton::clicked, this, [] { GetVolumeForm()->SubAudioVolume(); });
    Connect(Btn_MicVolumeUp, &QToolButton::clicked, this, [] { GetVolumeForm()->AddMicVolume(); });
    Connect(Btn_MicVolumeDown, &QToolButton::clicked, this, [] { GetVolumeForm()->SubMicVolume(); });

    StatuCheckTimer = new QTimer(this);
    StatuCheckTimer->setInterval(100);
    StatuCheckTimer2 = new QTimer(this);
    StatuCheckTimer2->setInterval(2000);
    OverlayTimer = new QTimer(this);
    OverlayTimer->setInterval(50);
    PaintOverlayTimer = new QTimer(this);
    PaintOverlayTimer->setInterval(500);
    // The state machine decides when stepping ends: its flag is read after each step, because the
    // step itself may have closed the call.
    Connect(StatuCheckTimer, &QTimer::timeout, this, [this] {
        FCall.StepTimer();
        if (!FCall.StepTimerOn())
            StatuCheckTimer->stop();
    });
    Connect(StatuCheckTimer2, &QTimer::timeout, this, [this] {
        // The timer rests while the check runs, so a check that lets events through cannot be
        // entered a second time. The next one comes 2000 ms after this one has finished. Unlike
        // the other three timers, this one is started here and goes on between calls.
        StatuCheckTimer2->stop();
        FCall.StatusTimer();
        StatuCheckTimer2->start();
        if (isVisible())
            raise();
    });
    // Paint and apply are separate: PaintOverlayTimer redraws the bitmap every 500 ms, and this 50
    // ms timer passes a changed bitmap on, so a new text waits about 50 ms at most while the event
    // loop is free.
    Connect(OverlayTimer, &QTimer::timeout, this, &TWardrunTalkForm::WatchForPicture);
    Connect(OverlayTimer, &QTimer::timeout, this, &TWardrunTalkForm::ApplyOverlay);
    Connect(PaintOverlayTimer, &QTimer::timeout, this, &TWardrunTalkForm::PaintOverlay);
    StatuCheckTimer2->start();

    // Asked for at each use and not stored, so the channel gets the window id that is valid at
    // that moment.
    FMedia.VideoWindow = [this] { return uintptr_t(VideoHost->winId()); };
    FMedia.VideoRect = [this] {
        const QRect r = GetVideoRect();
        // Right and bottom are left plus width and top plus height, one more than QRect's own
        // right() and bottom(): a width of 640 from left 0 gives 640 here, where right() gives
        // 639.
        return MwRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    FOverlayBitmap = QImage(GetVideoSize(), QImage::Format_ARGB32);
    // The captions come before the layout, because ApplyLanguage sets the widths of the lock
    // buttons and FormResize places the row by those widths.
    ApplyLanguage();
    FormResize();
}

// Closing the call here, in the destructor's body, matters: the state machine calls back into this
// view, which needs the labels, buttons and FMedia still alive.
TWardrunTalkForm::~TWardrunTalkForm()
{
    // The call ends with its window: the channel and the recording go with it.
    FCall.CloseTalk(true);
    FMedia.StopRecord();
    FMedia.CloseChannel();
}

// Keeps both pointers equal: the window paints and enables its buttons by its own, the state
// machine works on the other. FCallItem is public and can be set directly, so the entries below
// copy it again before each use.
void TWardrunTalkForm::SetCallItem(TWardrunCallItem *item)
{
    FCallItem = item;
    FCall.FCallItem = item;
}

QToolButton *TWardrunTalkForm::BarButton(const QString &glyph)
{
    auto *b = new QToolButton(BottomBar);
    b->setText(glyph);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(32, 32);
    b->setStyleSheet(QStringLiteral("QToolButton{color:#e0e0e0;font-size:15px;font-weight:bold;}"
                                    "QToolButton:disabled{color:#6a6a6a;}"
                                    "QToolButton:checked{color:#ff4040;}"));
    return b;
}

void TWardrunTalkForm::ApplyLanguage()
{
    TBaseBlackForm::ApplyLanguage();
    Btn_Accept->setText(APP_Wardrun_Btn_Accept);
    Btn_Refuse->setText(APP_Wardrun_Btn_Refuse);
    Btn_Hangup->setText(APP_Wardrun_Btn_Hangup);
    Btn_Cap->setToolTip(APP_Wardrun_Hint_CallCap);
    Btn_Record->setToolTip(APP_Wardrun_Hint_CallRecord);
    Btn_UnLock1->setToolTip(APP_Wardrun_Hint_UnLock1);
    Btn_UnLock2->setToolTip(APP_Wardrun_Hint_UnLock2);
    Btn_AudioVolumeUp->setToolTip(APP_Wardrun_Hint_AudioVolumeUp);
    Btn_UnLock1->setText(APP_Wardrun_Btn_Unlock1);
    Btn_UnLock2->setText(APP_Wardrun_Btn_Unlock2);
    // Wide enough for the caption in the bar's font, whatever the language.
    for (QToolButton *b : {Btn_UnLock1, Btn_UnLock2}) {
        // Size and weight repeat those in BarButton's style sheet, so that the measured text
        // matches the drawn one; a change there must be made here too.
        QFont f = b->font();
        f.setPixelSize(15);
        f.setBold(true);
        // The caption gets 20 pixels of room but never less than 76 in all: a 90 pixel caption
        // gives 110, a 40 pixel one stays at 76.
        b->setFixedWidth(std::max(76, QFontMetrics(f).horizontalAdvance(b->text()) + 20));
    }
    Btn_AudioVolumeDown->setToolTip(APP_Wardrun_Hint_AudioVolumeDown);
    Btn_MicVolumeUp->setToolTip(APP_Wardrun_Hint_MicVolumeUp);
    Btn_MicVolumeDown->setToolTip(APP_Wardrun_Hint_MicVolumeDown);
    Image_AudioVolume->setToolTip(APP_Wardrun_Hint_AudioVolume);
    Image_MicVolume->setToolTip(APP_Wardrun_Hint_MicVolume);
}

void TWardrunTalkForm::FormResize()
{
    TBaseBlackForm::FormResize();
    // The panel is null until the constructor has made it; a resize before that has nothing to
    // place, and the constructor ends with a layout of its own.
    if (!VideoPanel)
        return;
    const QRect c = ClientPanel->rect();
    const int barH = 48;
    // The bar keeps its full height in a very low window; the panel gives way, down to zero but
    // not below.
    VideoPanel->setGeometry(0, 0, c.width(), qMax(0, c.height() - barH));
    BottomBar->setGeometry(0, c.height() - barH, c.width(), barH);
    int x = 10;
    const int y = (barH - 32) / 2;
    for (QWidget *w : std::initializer_list<QWidget *>{
             Btn_Cap, Btn_Record, Btn_UnLock1, Btn_UnLock2, Image_AudioVolume, Btn_AudioVolumeDown,
             Btn_AudioVolumeUp, Image_MicVolume, Btn_MicVolumeDown, Btn_MicVolumeUp}) {
        w->setGeometry(x, y, w->width(), 32);
        // Buttons are followed by a gap of 4, labels by none, so each volume sign touches its
        // minus button. With 32 pixel buttons the row starts at 10, 46 and 82; a first lock button
        // 76 wide then puts the second at 82 + 76 + 4 + 6 = 168.
        x += w->width() + (qobject_cast<QLabel *>(w) ? 0 : 4);
        if (w == Btn_UnLock1)
            x += 6;
        if (w == Btn_UnLock2 || w == Btn_AudioVolumeUp)
            x += 12;
    }
    const int by = (barH - Btn_Hangup->height()) / 2;
    Btn_Hangup->move(c.width() - 15 - Btn_Hangup->width(), by);
    // Refuse and Hangup share one place, so only one of them can be seen at a time; showing both
    // would put one over the other.
    Btn_Refuse->move(Btn_Hangup->pos());
    Btn_Accept->move(Btn_Refuse->x() - 10 - Btn_Accept->width(), by);
    LayoutVideoPanel();
}

// Runs from FormResize and from the panel's own resize event, so it must bear being called twice
// for one change of size.
void TWardrunTalkForm::LayoutVideoPanel()
{
    const QRect r = VideoPanel->rect();
    VideoHost->setGeometry(r);
    Label_Tip->setGeometry(r.adjusted(10, 10, -10, -10));
    Label_Time->adjustSize();
    Label_Time->move(r.width() - 80, 10);
    Image_tip->move(10, r.height() - Image_tip->height() - 1);
    FMedia.UpdateVideo();
    // The bitmap has the size of the video, so a new size needs a new painting at once instead of
    // at the next 500 ms tick.
    if (PictureShown()) {
        PaintOverlay();
        ApplyOverlay();
    }
}

bool TWardrunTalkForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only looks at the event and does not consume it; the panel still gets its resize.
    if (watched == VideoPanel && event->type() == QEvent::Resize)
        LayoutVideoPanel();
    return TBaseBlackForm::eventFilter(watched, event);
}

QSize TWardrunTalkForm::GetVideoSize() const
{
    return GetVideoRect().size();
}

QRect TWardrunTalkForm::GetVideoRect() const
{
    return WardrunVideoRect(VideoPanel->size());
}

// ---- the view --------------------------------------------------------------------

void TWardrunTalkForm::ShowTipText(const QString &text)
{
    Label_Tip->setText(text);
    Label_Tip->setVisible(!text.isEmpty());
    Label_Tip->raise();
    // Paints at once instead of queuing an update, so the text is seen even when the caller goes
    // on working without returning to the event loop.
    Label_Tip->repaint();
}

// The old animation is stopped and hidden first, so an empty name or a missing file leaves no
// picture behind.
void TWardrunTalkForm::ShowTipImage(const QString &file)
{
    if (FMovie)
        FMovie->stop();
    Image_tip->hide();
    if (file.isEmpty() || !QFileInfo::exists(AniFile(file)))
        return;
    FMovie = std::make_unique<QMovie>(AniFile(file));
    Image_tip->setMovie(FMovie.get());
    FMovie->start();
    // Measured after the start, when the movie has a frame to take the size from; the height is
    // then needed to set the label at the panel's lower edge.
    Image_tip->adjustSize();
    Image_tip->move(10, VideoPanel->height() - Image_tip->height() - 1);
    Image_tip->show();
}

// A started video alone does not show its window: PictureShown also wants the first picture.
// WatchForPicture therefore calls this again when that picture has come.
void TWardrunTalkForm::VideoChanged()
{
    VideoHost->setVisible(PictureShown());
    UpdateButtons();
}

void TWardrunTalkForm::WatchForPicture()
{
    // The channel is polled only between the start of the video and its first picture; at other
    // times the tick costs two flag tests.
    if (!FMedia.FVideoSucc || FMedia.FPictureShown || !FMedia.PollPicture())
        return;
    // The caller is in sight now: the overlay names it from here on.
    ShowTipText(QString());
    ShowTipImage(QString());
    Label_Time->hide();
    Shape_Recording->hide();
    VideoChanged();
    PaintOverlay();
    ApplyOverlay();
}

void TWardrunTalkForm::ShowCallButtons(bool acceptRefuse, bool hangup)
{
    Btn_Accept->setVisible(acceptRefuse);
    Btn_Refuse->setVisible(acceptRefuse);
    Btn_Hangup->setVisible(hangup);
    // The time label is hidden here and comes back with the next PaintOverlay of a talk without a
    // picture.
    if (!acceptRefuse)
        Label_Time->hide();
    UpdateButtons();
}

void TWardrunTalkForm::UpdateButtons()
{
    // The locks depend only on there being a call item, whatever its state, while snapshot and
    // record need a running talk.
    Btn_UnLock1->setEnabled(FCallItem != nullptr);
    Btn_UnLock2->setEnabled(FCallItem != nullptr);
    const bool talk = FCallItem && FCallItem->State() == acsTalk;
    // A call without video has nothing to take a snapshot of.
    Btn_Cap->setEnabled(talk && FMedia.FVideoSucc);
    // With automatic recording on, the guard cannot switch it by hand, but the button still shows
    // whether a recording runs.
    Btn_Record->setEnabled(talk && !WardrunSettings().AutoCallRecord);
    // Setting the mark from code does not emit clicked, so this does not call ToggleRecord again.
    Btn_Record->setChecked(talk && FMedia.FRecording);
}

void TWardrunTalkForm::ShowCallWindow(bool modal)
{
    Shape_Recording->hide();
    // Without the step timer no call is being driven, and a window shown now would have nothing to
    // close it.
    if (!FCall.StepTimerOn())
        return;
    StatuCheckTimer->start();
    PaintOverlayTimer->start();
    OverlayTimer->start();
    // Must come before show(): Qt applies a change of modality only when the window is next shown.
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    // Every call opens at the window's normal size, whatever the last did.
    SetMaximised(false);
    ShowParty();
    show();
    raise();
    activateWindow();
}

void TWardrunTalkForm::ShowParty()
{
    // The caption names the other party, as the call comes to know it.
    const QString party = FCallItem ? FCallItem->DispName() : QString();
    // PaintOverlay comes through here at every pass during a call, so an unchanged name stops
    // here.
    if (windowTitle() == party)
        return;
    setWindowTitle(party);
    if (Label_Caption1) {
        Label_Caption1->setText(party);
        Label_Caption1->adjustSize();
    }
}

void TWardrunTalkForm::CloseCallWindow()
{
    StatuCheckTimer->stop();
    PaintOverlayTimer->stop();
    OverlayTimer->stop();
    Label_Tip->hide();
    Label_Time->hide();
    Shape_Recording->hide();
    // hide() goes through setVisible below, which refuses while the call item is not idle; the
    // item must be back at acsNone before this point or the window stays.
    hide();
    // Only asks the loop to end; DoCallDev clears the pointer once exec() has returned.
    if (FModalLoop)
        FModalLoop->quit();
}

void TWardrunTalkForm::Pause(int ms)
{
    WardrunWait(ms);
}

// ---- entries -----------------------------------------------------------------------

bool TWardrunTalkForm::DoProcEvent(TUDPCmd &cmd)
{
    FCall.FCallItem = FCallItem;
    return FCall.ProcEvent(cmd);
}

void TWardrunTalkForm::DoInComing(TUDPCmd &cmd)
{
    FCall.FCallItem = FCallItem;
    Label_Time->hide();
    FCall.InComing(cmd);
}

void TWardrunTalkForm::DoProcHSEvent(const THSBaseCmd &cmd)
{
    FCall.FCallItem = FCallItem;
    // Commands other than open lock carry no lock number and are passed on with 1.
    int lock = 1;
    if (const auto *o = dynamic_cast<const THSCmd_OpenLock *>(&cmd))
        lock = o->FLockIndex;
    FCall.ProcHSEvent(cmd.FCmdCode, lock);
}

void TWardrunTalkForm::DoCallDev(const TDeviceItem &dev)
{
    FCall.FCallItem = FCallItem;
    FCall.CallDev(dev);
    // CallDev can return with the call already over. CloseCallWindow then found no loop to quit,
    // so entering one now would wait with nothing left to end it. A call placed from inside a
    // running loop also returns here, leaving the outer loop in charge.
    if (!FCallItem || FCallItem->State() == acsNone || FModalLoop)
        return;
    // The outgoing call's modal loop; the timers and the event pump go on.
    QEventLoop loop;
    // The pointer leads to a local object and is valid only while exec() runs.
    FModalLoop = &loop;
    loop.exec();
    FModalLoop = nullptr;
}

bool TWardrunTalkForm::FormCloseQuery() const
{
    return !FCallItem || FCallItem->State() == acsNone;
}

void TWardrunTalkForm::closeEvent(QCloseEvent *e)
{
    if (FormCloseQuery())
        e->accept();
    else
        e->ignore();
}

void TWardrunTalkForm::done(int result)
{
    if (FormCloseQuery())
        TBaseBlackForm::done(result);
}

void TWardrunTalkForm::setVisible(bool visible)
{
    // Only hiding is refused; showing passes in every state.
    if (!visible && !FormCloseQuery())
        return;
    TBaseBlackForm::setVisible(visible);
}

void TWardrunTalkForm::DoCap()
{
    // A second press during the wait is dropped, so one clearing of the overlay yields one
    // snapshot.
    if (!FMedia.FVideoSucc || FCapPending)
        return;
    // The channel needs a few frames without the texts before the grab; a
    // timer, not a wait, so that the event pump keeps running meanwhile.
    FCapPending = true;
    FOverlayBitmap.fill(WardrunOverlayKey);
    // Applied directly, without waiting for the timer. Until the grab, PaintOverlay sees
    // FCapPending and leaves the bitmap clear, so a tick in between does not bring the texts back.
    ApplyOverlay();
    QTimer::singleShot(CapOverlayClearMs, this, GuardedSlot(this, &TWardrunTalkForm::GrabSnapshot));
}

void TWardrunTalkForm::GrabSnapshot()
{
    // Reset before the painting below, which would otherwise leave the overlay empty.
    FCapPending = false;
    // A call that ended meanwhile has no video left: nothing is taken.
    FLastCap = FCall.DoCap();
    // Counts paintings, not time: the one below uses the first, the next two ticks of 500 ms the
    // others, so the tip stands for about 1 to 1.5 seconds. A resize uses up a pass as well.
    FCapedTip = 3;
    PaintOverlay();
    ApplyOverlay();
}

// ---- overlay -----------------------------------------------------------------------

void TWardrunTalkForm::PaintOverlay()
{
    // At least one pixel each way, because an image of zero size is null and cannot be painted on.
    const QSize size = GetVideoSize().expandedTo(QSize(1, 1));
    if (FOverlayBitmap.size() != size)
        FOverlayBitmap = QImage(size, QImage::Format_ARGB32);
    // Starts each pass from the bare key colour, so texts of the last pass are gone. In states
    // other than waiting and talking the bitmap stays like this.
    FOverlayBitmap.fill(WardrunOverlayKey);
    FOverlayChanged = true;
    // Left clear while a snapshot waits for its picture.
    if (!FCallItem || FCapPending)
        return;
    const TWardrunSettings &s = WardrunSettings();
    const TWardrunCallState st = FCallItem->State();
    // A twentieth of the video's height, held between 10 and 25: 480 lines give 24, 720 would give
    // 36 and get 25, 150 would give 7 and get 10.
    const int fs = qBound(10, size.height() / 20, 25);
    const QString font =
        APP_Wardrun_OSDFontName.isEmpty() ? QStringLiteral("Tahoma") : APP_Wardrun_OSDFontName;
    const QColor face(255, 255, 0), outline(0, 0, 0), shadow(48, 48, 48);
    const QString name = FCallItem->DispName();
    ShowParty();
    const QString word = FCall.StateText();
    QPainter g(&FOverlayBitmap);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    const bool picture = PictureShown();
    if (st == acsWait) {
        if (picture) {
            DrawShadowString(g, word + QStringLiteral(":") + name, font, fs + 5, size.width() / 2,
                             size.height() / 2, face, outline, shadow, 0, sdAlignHCenter, sdAlignVCenter);
        } else {
            // Set anew at each pass, so a name that becomes known during the call appears within
            // half a second.
            ShowTipText(word + QLatin1Char('\n') + name);
        }
    } else if (st == acsTalk) {
        const QString time = WardrunMinSec(FCall.TalkSeconds());
        // Flips at each painting, which makes the recording mark blink: half a second on, half a
        // second off.
        FPaintRecording = !FPaintRecording;
        if (picture) {
            if (s.OSD_DispTime)
                DrawShadowString(g, time, font, fs, size.width() - 5, 5, face, outline, shadow, 0,
                                 sdAlignRight, sdAlignTop);
            if (FMedia.FRecording && FPaintRecording) {
                g.setPen(Qt::NoPen);
                g.setBrush(QColor(230, 0, 0));
                g.drawEllipse(QRect(8, 8, fs, fs));
            }
            if (s.OSD_DispName && FCallItem->DevItem())
                DrawShadowString(g, FCallItem->DevItem()->FDeviceName, font, fs, 5, size.height() - 5, face,
                                 outline, shadow, 0, sdAlignLeft, sdAlignBottom);
            if (FCapedTip > 0) {
                DrawShadowString(g, APP_Wardrun_Tip_CapTip, font, qMax(10, size.height() / 10),
                                 size.width() / 2, size.height() / 2, face, outline, shadow, 0,
                                 sdAlignHCenter, sdAlignVCenter);
                --FCapedTip;
            }
            // With a picture, the bitmap carries the time and the mark; the labels would show them
            // a second time.
            Label_Time->hide();
            Shape_Recording->hide();
        } else {
            ShowTipText(word + QLatin1Char('\n') + name);
            Label_Time->setText(time);
            Label_Time->adjustSize();
            Label_Time->setVisible(s.OSD_DispTime);
            Label_Time->raise();
            Shape_Recording->setVisible(FMedia.FRecording && FPaintRecording);
        }
    }
}

void TWardrunTalkForm::ApplyOverlay()
{
    // The 50 ms timer passes on only a newly painted bitmap. A direct caller such as DoCap gets
    // through even when the flag is not set, as after its own fill, which does not set it.
    if (!FOverlayChanged && sender() == OverlayTimer)
        return;
    FOverlayChanged = false;
    FMedia.ApplyOverlay(FOverlayBitmap);
}

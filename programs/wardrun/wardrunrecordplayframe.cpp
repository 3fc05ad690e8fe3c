/*
 * Plays one recording, or shows one picture, in a tile of the playback grid. OpenRecord opens the
 * library channel when needed, loads the file and starts it; Close gives the channel back. The
 * library reports events from its own thread, and these are queued to the tile's thread, where
 * GraphEvent settles the state. Text over the video takes two steps: PaintOverlay draws it into a
 * bitmap and a faster timer hands changed bitmaps to the library. Sound records use labels
 * instead, and pictures bypass the library.
 */
#include "wardrunrecordplayframe.h"

#include "console_strings.h"
#include "formatsettings.h"
#include "guardedslot.h"
#include "privatefile.h"
#include "replaydock.h"
#include "wardrunbiz.h"
#include "wardrunlog.h"
#include "wardrunrecords.h"
#include "wardrunsettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QMouseEvent>
#include <QTimer>

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;  // 100 ns
// The volume passed to the library for silence; 0 is passed for an audible tile.
constexpr int kMuted = -10000;

// The surface the library draws the video into: a native window that Qt
// leaves alone.
class TVideoSurface : public QWidget {
public:
    explicit TVideoSurface(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // With WA_PaintOnScreen, a null engine tells Qt that this widget is not painted through it, so
    // Qt does not draw over the video.
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent *) override {}
};

QLabel *OverLabel(QWidget *parent, Qt::Alignment align)
{
    auto *l = new QLabel(parent);
    // Plain text, so that a device name containing markup characters is shown as it is written.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    l->hide();
    return l;
}

// A loudspeaker with 0 to 3 sound waves: the frames of the audio picture.
QPixmap SpeakerFrame(int waves)
{
    QPixmap pm(96, 96);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 160, 255));
    p.drawRect(14, 36, 16, 24);
    p.drawPolygon(QPolygon({{30, 36}, {50, 18}, {50, 78}, {30, 60}}));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 160, 255), 5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < waves; ++i) {
        // The radii are 14, 26 and 38 around (46, 48). The largest arc reaches x = 84, inside the
        // 96 pixel picture. Qt counts angles in sixteenths of a degree, so each arc runs from -45
        // to +45 degrees, open to the right.
        const int r = 14 + 12 * i;
        p.drawArc(QRect(46 - r, 48 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    return pm;
}

// Text with a dark outline, legible on any picture.
void OutlinedText(QPainter &p, const QRect &r, int flags, const QString &text, const QColor &color)
{
    QPainterPath path;
    const QFontMetrics fm(p.font());
    const QSize size = fm.size(Qt::TextSingleLine, text);
    // addText takes the baseline, not the top edge, hence the ascent. Centred in a height of 100
    // with ascent 16 and descent 4, the baseline is at 56 and the text covers 40 to 60.
    int x = r.left(), y = r.top() + fm.ascent();
    if (flags & Qt::AlignRight)
        x = r.right() - size.width();
    else if (flags & Qt::AlignHCenter)
        x = r.left() + (r.width() - size.width()) / 2;
    if (flags & Qt::AlignBottom)
        y = r.bottom() - fm.descent();
    else if (flags & Qt::AlignVCenter)
        y = r.top() + (r.height() + fm.ascent() - fm.descent()) / 2;
    path.addText(x, y, p.font(), text);
    p.setPen(QPen(QColor(0, 0, 0, 200), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Filled after the outline: the fill covers the inner half of the 3 pixel pen and leaves about
    // 1.5 pixels of dark edge outside the letters.
    p.fillPath(path, color);
}

// Any type other than Audio and Video is opened with both sound and picture.
int32_t ModeOf(const QString &mediaType)
{
    if (mediaType == QLatin1String("Audio"))
        return Replaydock::RD_MODE_AUDIO;
    if (mediaType == QLatin1String("Video"))
        return Replaydock::RD_MODE_VIDEO;
    return Replaydock::RD_MODE_AV;
}

void NotifyTile(int32_t, void *user)
{
    // From a streaming thread: the tile drains its events on its own thread.
    auto *tile = static_cast<TWardrunRecordPlayFrame *>(user);
    // Only a wake-up is queued; WM_PlayMessage fetches the events themselves. The queued call lets
    // the streaming thread return at once and keeps widgets on their own thread.
    QMetaObject::invokeMethod(tile, GuardedSlot(tile, &TWardrunRecordPlayFrame::WM_PlayMessage),
                              Qt::QueuedConnection);
}

}  // namespace

TWardrunRecordPlayFrame::TWardrunRecordPlayFrame(int channelIndex, QWidget *parent)
    : TWardrunChannelFrame(channelIndex, QString::number(channelIndex), parent)
{
    setObjectName(QStringLiteral("RecordChannelFrame%1").arg(channelIndex));
    BKPanel = new QWidget(this);
    BKPanel->setObjectName(QStringLiteral("BKPanel"));
    BKPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
    VideoPanel = new TVideoSurface(BKPanel);
    VideoPanel->setObjectName(QStringLiteral("VideoPanel"));
    VideoPanel->hide();
    Image_tip = new QLabel(BKPanel);
    Image_tip->setPixmap(SpeakerFrame(3));
    Image_tip->hide();
    Label_TimerTip = OverLabel(BKPanel, Qt::AlignRight | Qt::AlignTop);
    Label_DevAddr = OverLabel(BKPanel, Qt::AlignLeft | Qt::AlignBottom);
    Label_PauseTip = OverLabel(BKPanel, Qt::AlignRight | Qt::AlignBottom);
    Label_PauseTip->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
    Image_CapView = new QLabel(this);
    Image_CapView->setAlignment(Qt::AlignCenter);
    Image_CapView->setStyleSheet(QStringLiteral("background: black;"));
    Image_CapView->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image_CapView->hide();
    // The panel around the video ignores the mouse, so eventFilter is what turns clicks on the
    // video into the tile's signals.
    VideoPanel->installEventFilter(this);

    StateCheckTimer = new QTimer(this);
    // Runs only between Start and the end of playing; each tick lets the listener refresh the
    // position shown.
    StateCheckTimer->setInterval(500);
    Connect(StateCheckTimer, &QTimer::timeout, this, [this] { emit UpdateStatu(this); });
    PaintOverlayTimer = new QTimer(this);
    PaintOverlayTimer->setInterval(500);
    Connect(PaintOverlayTimer, &QTimer::timeout, this, &TWardrunRecordPlayFrame::PaintOverlay);
    PaintOverlayTimer->start();
    OverlayTimer = new QTimer(this);
    // Ten times as often as the repaint above, so new text appears quickly; a tick without a
    // changed bitmap returns at once.
    OverlayTimer->setInterval(50);
    Connect(OverlayTimer, &QTimer::timeout, this, &TWardrunRecordPlayFrame::OverlayTimerTimer);
    OverlayTimer->start();
    UpdateTimer = new QTimer(this);
    // Single shot, so repeated requests within 10 ms end in one video update.
    UpdateTimer->setSingleShot(true);
    UpdateTimer->setInterval(10);
    Connect(UpdateTimer, &QTimer::timeout, this, &TWardrunRecordPlayFrame::UpdateVideo2);
    AnimTimer = new QTimer(this);
    AnimTimer->setInterval(300);
    Connect(AnimTimer, &QTimer::timeout, this, [this] {
        // Cycles through 0, 1, 2 and 3 waves, one full round in 1.2 seconds.
        FAnimFrame = (FAnimFrame + 1) % 4;
        Image_tip->setPixmap(SpeakerFrame(FAnimFrame));
    });

    // The default stores a capture as a record. It can be replaced, and DoCap also accepts an
    // empty function.
    OnSaveCap = [](TRecordItem &item) { Wardrun_BizObject().SaveRecord(item); };
    LayoutChildren();
}

TWardrunRecordPlayFrame::~TWardrunRecordPlayFrame()
{
    // The library holds the surface's window handle and this pointer. The child widgets are
    // destroyed only after this body, so the channel is closed while both are still valid.
    if (FOpened) {
        Replaydock::PauseChannel(FChannelIndex);
        Replaydock::CloseChannel(FChannelIndex);
    }
}

void TWardrunRecordPlayFrame::ApplyLanguage()
{
    PaintOverlay();
}

bool TWardrunRecordPlayFrame::IsAudio() const
{
    return FRecordItem && FRecordItem->FMediaType == QLatin1String("Audio");
}

bool TWardrunRecordPlayFrame::IsPicture() const
{
    return FRecordItem && (FRecordItem->FMediaType == QLatin1String("JPG") ||
                           FRecordItem->FMediaType == QLatin1String("BMP"));
}

QRect TWardrunRecordPlayFrame::VideoRect() const
{
    return QRect(0, 0, VideoPanel->width(), VideoPanel->height());
}

namespace {
Replaydock::TRDRect RdRect(const QRect &r)
{
    // The right and bottom edges lie one past the last pixel. QRect::right() would give 319 for a
    // width of 320 starting at 0, so the edges are computed as left plus width.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
}  // namespace

bool TWardrunRecordPlayFrame::OpenRecord(const TRecordItem &item)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, the early failure returns included.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    FCapedTip = -1;
    Image_tip->hide();
    Label_TimerTip->hide();
    Label_DevAddr->hide();
    Label_PauseTip->hide();
    FInPause = false;
    FInStop = false;
    FFileMissed = false;
    // The tile keeps its own copy. It must be set before IsPicture and IsAudio are asked, since
    // both read it.
    FRecordItem = item.Clone();

    if (!IsPicture()) {
        Image_CapView->hide();
        // A channel still open from an earlier record is used again; only the file is opened anew.
        if (!FOpened) {
            FState = TRecordPlayState::rpsNone;
            FOpened = Replaydock::OpenChannel(FChannelIndex, VideoPanel->winId(), RdRect(VideoRect()),
                                              NotifyTile, this) >= 0;
        }
        FFileOpened =
            FOpened && Replaydock::OpenChannelFile(FChannelIndex, item.FFileName.toUtf8().constData(),
                                                   ModeOf(item.FMediaType)) >= 0;
        if (!FFileOpened) {
            // Reported as missed, never as playing.
            qCWarning(lcWardrun) << "playback tile" << FChannelIndex << "cannot open" << item.FFileName;
            // The missed flag makes paintEvent write the notice, and dropping the record makes
            // PaintOverlay return early.
            FFileMissed = true;
            FRecordItem.reset();
            FState = TRecordPlayState::rpsNone;
            VideoPanel->hide();
            update();
            emit StateChange(this);
            return false;
        }
        Replaydock::StartChannel(FChannelIndex, RdRect(VideoRect()));
        // Must follow the record's assignment. A sound record keeps the surface hidden and shows
        // the loudspeaker instead.
        VideoPanel->setVisible(!IsAudio());
        Start();
        if (IsAudio()) {
            Image_tip->show();
            Image_tip->raise();
        }
        return true;
    }

    // A picture is shown by the tile itself.
    FPicture = QImage(item.FFileName);
    // A null image covers both a file that is absent and one that Qt cannot decode.
    if (FPicture.isNull()) {
        qCWarning(lcWardrun) << "playback tile" << FChannelIndex << "cannot read" << item.FFileName;
        FFileMissed = true;
        FRecordItem.reset();
        FState = TRecordPlayState::rpsNone;
        update();
        emit StateChange(this);
        return false;
    }
    VideoPanel->hide();
    Image_CapView->show();
    Image_CapView->raise();
    FState = TRecordPlayState::rpsJPEG;
    // Scales the picture just loaded to the tile's present size; without it the label would have
    // no pixmap until the next resize.
    LayoutChildren();
    emit StateChange(this);
    return true;
}

QImage TWardrunRecordPlayFrame::Picture() const
{
    return FState == TRecordPlayState::rpsJPEG ? FPicture : QImage();
}

void TWardrunRecordPlayFrame::Close()
{
    if (FState == TRecordPlayState::rpsJPEG) {
        Image_CapView->clear();
        Image_CapView->hide();
        // An empty picture also keeps LayoutChildren from putting the old one back on the next
        // resize.
        FPicture = QImage();
    } else if (FOpened) {
        SetAnimation(false);
        Image_tip->hide();
        // Stopped before the channel is closed, while the calls made by Stop still have a channel
        // to act on.
        if (FFileOpened)
            Stop();
        Replaydock::CloseChannel(FChannelIndex);
        FOpened = false;
        FFileOpened = false;
        Label_TimerTip->hide();
        Label_DevAddr->hide();
        Label_PauseTip->hide();
        VideoPanel->hide();
    }
    FRecordItem.reset();
    FFileMissed = false;
    FRunning = false;
    FState = TRecordPlayState::rpsNone;
    StateCheckTimer->stop();
    update();
    // An unselected tile closes without this signal, though Stop above sends its own for a playing
    // file.
    if (Selected())
        emit StateChange(this);
}

void TWardrunRecordPlayFrame::Start()
{
    if (!FFileOpened)
        return;
    Replaydock::ResumeChannel(FChannelIndex);
    StateCheckTimer->start();
    FRunning = true;
    FState = TRecordPlayState::rpsPlaying;
    emit StateChange(this);
    if (IsAudio())
        SetAnimation(true);
    UpdateVideo();
    // Only the selected tile is heard; others start muted. The volume of a Video record is left
    // alone.
    if (FRecordItem && FRecordItem->FMediaType != QLatin1String("Video"))
        SetAudioVolume(Selected() ? 0 : kMuted);
}

void TWardrunRecordPlayFrame::Pause()
{
    if (!FFileOpened)
        return;
    // Set before the library is asked to pause, so that GraphEvent recognises the paused event as
    // the answer to this request.
    FInPause = true;
    FRunning = false;
    FState = TRecordPlayState::rpsPaused;
    Replaydock::PauseChannel(FChannelIndex);
    emit StateChange(this);
    SetAnimation(false);
    // Starts the blink in its visible half. The counter runs 3, 2, 1 with text, then 6, 5, 4
    // without, and a repaint comes every half second.
    FDrawPStr = 3;
    PaintOverlay();
    UpdateVideo();
}

void TWardrunRecordPlayFrame::Stop()
{
    if (!FOpened || !FFileOpened)
        return;
    SetAnimation(false);
    // Tells GraphEvent that a completion event after this belongs to the stop, so it does not
    // rewind as at the natural end.
    FInStop = true;
    Replaydock::StopChannel(FChannelIndex);
    FRunning = false;
    FState = TRecordPlayState::rpsStopped;
    StateCheckTimer->stop();
    Replaydock::ClearAlphaBitmap(FChannelIndex);
    emit StateChange(this);
    FDrawPStr = 3;
    PaintOverlay();
    update();
}

void TWardrunRecordPlayFrame::Mute(bool mute)
{
    SetAudioVolume(mute ? kMuted : 0);
}

void TWardrunRecordPlayFrame::SetAudioVolume(int volume)
{
    // FAudioVolume follows only what the library accepted, so it keeps the last volume that took
    // effect.
    if (FOpened && Replaydock::SetChannelVolume(FChannelIndex, volume) >= 0)
        FAudioVolume = volume;
}

int TWardrunRecordPlayFrame::Position() const
{
    int64_t pos = 0;
    if (!FFileOpened || Replaydock::GetPosition(FChannelIndex, &pos) < 0)
        return 0;
    // Whole seconds, cut off: 25,900,000 units give 2. The result is also 0 when no file is open
    // or the library fails.
    return int(pos / kUnitsPerSecond);
}

void TWardrunRecordPlayFrame::SetPosition(int seconds)
{
    if (FFileOpened)
        Replaydock::SetPosition(FChannelIndex, int64_t(seconds) * kUnitsPerSecond);
}

int TWardrunRecordPlayFrame::Length() const
{
    int64_t len = 0;
    if (!FFileOpened || Replaydock::GetEndPosition(FChannelIndex, &len) < 0)
        return 0;
    return int(len / kUnitsPerSecond);
}

void TWardrunRecordPlayFrame::WM_PlayMessage()
{
    // A queued call can arrive after Close has given the channel back; it is then dropped.
    if (FOpened)
        Replaydock::HandleGraphEvent(FChannelIndex, &TWardrunRecordPlayFrame::OnGraphEvent, this);
}

void TWardrunRecordPlayFrame::OnGraphEvent(int32_t code, intptr_t, intptr_t, void *user)
{
    static_cast<TWardrunRecordPlayFrame *>(user)->GraphEvent(code);
}

void TWardrunRecordPlayFrame::GraphEvent(int32_t code)
{
    if (code == Replaydock::RD_EC_COMPLETE) {
        StateCheckTimer->stop();
        // One flag separates two cases with the same event. After Stop the state is already set,
        // so only the flag is cleared; at the natural end the file is rewound here.
        if (FInStop) {
            FInStop = false;
        } else {
            // Played to its end: back to the start, shown as stopped. Paused
            // first: a seek while it plays would play on past the first frame.
            Replaydock::PauseChannel(FChannelIndex);
            Replaydock::SetPosition(FChannelIndex, 0);
            FState = TRecordPlayState::rpsStopped;
            FDrawPStr = 3;
            PaintOverlay();
            UpdateVideo();
            SetAnimation(false);
        }
        FRunning = false;
        emit StateChange(this);
    } else if (code == Replaydock::RD_EC_PAUSED && FInPause) {
        FInPause = false;
        StateCheckTimer->stop();
        FRunning = false;
        emit StateChange(this);
    }
}

// Moves the sound with the selection: the tile that loses it is muted and the one that gains it is
// heard, if running.
void TWardrunRecordPlayFrame::SelectedChanged()
{
    if (FRunning && FRecordItem && FRecordItem->FMediaType != QLatin1String("Video"))
        SetAudioVolume(Selected() ? 0 : kMuted);
    UpdateVideo();
}

bool TWardrunRecordPlayFrame::DoCap()
{
    if (!FFileOpened || !FRecordItem ||
        (FRecordItem->FMediaType != QLatin1String("AV") && FRecordItem->FMediaType != QLatin1String("Video")))
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    const QString day = now.toString(QStringLiteral("yyyyMMdd"));
    // The file goes into a folder per day, and its name runs down to the millisecond, so quick
    // captures in a row get different names.
    const QString bmp = WardrunSettings().AbsoluteCapturePath() + day + QLatin1Char('/') + day +
                        now.toString(QStringLiteral("hhmmsszzz")) + QStringLiteral(".bmp");
    MakePrivateFolder(QFileInfo(bmp).absolutePath());
    // Success needs both a good return code and a file on disk, since the conversion below reads
    // that file.
    if (Replaydock::CaptureChannel(FChannelIndex, bmp.toUtf8().constData()) < 0 || !QFile::exists(bmp))
        return false;
    const QString jpg = bmp.left(bmp.size() - 3) + QStringLiteral("JPG");
    const bool saved = QImage(bmp).save(jpg, "JPG");
    // The bitmap is only a step on the way and is removed whether or not the JPG could be written.
    QFile::remove(bmp);
    if (!saved)
        return false;
    // The capture becomes a record of its own with the recording's device. Its times are those of
    // the capture, not of the moment seen in the video.
    TRecordItem cap;
    cap.FMediaType = QStringLiteral("JPG");
    cap.FIP = FRecordItem->FIP;
    cap.FDevAddr = FRecordItem->FDevAddr;
    cap.FDispAddr = FRecordItem->FDispAddr;
    cap.FFileName = jpg;
    cap.FRecordTime = now;
    cap.FEndTime = now;
    if (OnSaveCap)
        OnSaveCap(cap);
    // The notice lasts four overlay repaints, about two seconds. Repaints that show the pause text
    // instead do not count it down.
    FCapedTip = 4;
    return true;
}

void TWardrunRecordPlayFrame::UpdateVideo()
{
    UpdateTimer->start();
}

void TWardrunRecordPlayFrame::UpdateVideo2()
{
    if (FFileOpened && !IsAudio()) {
        Replaydock::UpdateChannelVideo(FChannelIndex, RdRect(VideoRect()));
        PaintOverlay();
    }
}

QString TWardrunRecordPlayFrame::TimeText() const
{
    if (!FRecordItem)
        return QString();
    // The date and the long time, also at midnight.
    return FormatDateTimeStr(QStringLiteral("ddddd tt"), FRecordItem->FRecordTime.addSecs(Position()));
}

void TWardrunRecordPlayFrame::PaintOverlay()
{
    if (!FFileOpened || !FRecordItem)
        return;
    // The pause text blinks: three repaints on, three off.
    FPauseText.clear();
    if (FState == TRecordPlayState::rpsPaused || FState == TRecordPlayState::rpsStopped) {
        if (FDrawPStr >= 1 && FDrawPStr <= 3)
            FPauseText =
                FState == TRecordPlayState::rpsPaused ? APP_Wardrun_Label_Paused : APP_Wardrun_Label_Stoped;
        if (--FDrawPStr < 1)
            FDrawPStr = 6;
    }
    const TWardrunSettings &s = WardrunSettings();
    const int h = qMax(1, VideoPanel->height());
    // A twentieth of the height, kept within 10 to 25 pixels: height 240 gives 12, height 100
    // gives 10 and height 600 gives 25.
    const int size = qBound(10, h / 20, 25);
    if (IsAudio()) {
        QFont f = font();
        f.setPixelSize(qMax(8, h / 20));
        for (QLabel *l : {Label_TimerTip, Label_DevAddr, Label_PauseTip})
            l->setFont(f);
        Label_TimerTip->setText(TimeText() + QStringLiteral("  "));
        Label_TimerTip->setVisible(s.OSD_DispTime);
        Label_DevAddr->setText(QStringLiteral("   ") + FRecordItem->FDispAddr + QStringLiteral("\n  "));
        Label_DevAddr->setVisible(s.OSD_DispName);
        Label_PauseTip->setText(FPauseText + QStringLiteral("  "));
        Label_PauseTip->setVisible(!FPauseText.isEmpty());
        for (QLabel *l : {Label_TimerTip, Label_DevAddr, Label_PauseTip})
            l->raise();
        return;
    }
    // At least 1 by 1 pixel, because a QPainter cannot paint on the null image an empty panel
    // would give.
    QImage img(VideoPanel->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(size);
    p.setFont(f);
    const QRect area = img.rect().adjusted(6, 4, -6, -4);
    if (s.OSD_DispTime)
        OutlinedText(p, area, Qt::AlignRight | Qt::AlignTop, TimeText(), Qt::white);
    if (s.OSD_DispName)
        OutlinedText(p, area, Qt::AlignLeft | Qt::AlignBottom, FRecordItem->FDispAddr, Qt::white);
    if (!FPauseText.isEmpty()) {
        // The pause text takes precedence; the capture notice is drawn only in repaints without
        // it.
        OutlinedText(p, area, Qt::AlignRight | Qt::AlignBottom, FPauseText, Qt::red);
    } else if (FCapedTip > 0) {
        QFont big = f;
        big.setPixelSize(qMax(10, h / 10));
        p.setFont(big);
        OutlinedText(p, area, Qt::AlignCenter, APP_Wardrun_Tip_CapTip, Qt::white);
        --FCapedTip;
    }
    p.end();
    FOverlayBitmap = img;
    // Nothing reaches the library here; OverlayTimerTimer sees this flag within 50 ms and passes
    // the bitmap on.
    FOverlayChanged = true;
}

void TWardrunRecordPlayFrame::OverlayTimerTimer()
{
    if (!FFileOpened || !FOverlayChanged || FOverlayBitmap.isNull())
        return;
    // In the stopped state no bitmap is sent, so the overlay cleared by Stop stays cleared. The
    // changed flag is dropped all the same.
    if (FState != TRecordPlayState::rpsStopped) {
        const Replaydock::TRDOverlay o{FOverlayBitmap.constBits(), FOverlayBitmap.width(),
                                       FOverlayBitmap.height(), int32_t(FOverlayBitmap.bytesPerLine()), 1.0f};
        Replaydock::SetAlphaBitmap(FChannelIndex, &o);
    }
    FOverlayChanged = false;
    if (!IsAudio())
        Replaydock::UpdateChannelVideo(FChannelIndex, RdRect(VideoRect()));
}

void TWardrunRecordPlayFrame::SetAnimation(bool on)
{
    if (on)
        AnimTimer->start();
    else
        AnimTimer->stop();
}

void TWardrunRecordPlayFrame::LayoutChildren()
{
    // Leaves a 2 pixel margin on each side, where the children do not cover the tile itself.
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    BKPanel->setGeometry(inner);
    VideoPanel->setGeometry(0, 0, inner.width(), inner.height());
    Image_CapView->setGeometry(inner);
    // Scaled from the full picture each time, not from the last pixmap, so repeated resizing does
    // not blur it.
    if (!FPicture.isNull() && inner.width() > 0 && inner.height() > 0)
        Image_CapView->setPixmap(
            QPixmap::fromImage(FPicture.scaled(inner.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const int h = inner.height();
    QFont f = font();
    f.setPixelSize(qMax(8, h / 20));
    for (QLabel *l : {Label_TimerTip, Label_DevAddr, Label_PauseTip})
        l->setFont(f);
    // Room for two lines and 4 pixels, as the device label's text ends in an extra line: a line
    // height of 15 gives 34.
    const int lh = QFontMetrics(f).height() * 2 + 4;
    Label_TimerTip->setGeometry(0, 4, inner.width(), lh);
    Label_DevAddr->setGeometry(5, h - lh - 5, qMax(0, inner.width() - 50), lh);
    Label_PauseTip->setGeometry(0, h - lh - 5, inner.width(), lh);
    // Takes the pixmap's size first, since the next line centres the label by its own width and
    // height.
    Image_tip->adjustSize();
    Image_tip->move((inner.width() - Image_tip->width()) / 2, (inner.height() - Image_tip->height()) / 2);
}

void TWardrunRecordPlayFrame::resizeEvent(QResizeEvent *e)
{
    TWardrunChannelFrame::resizeEvent(e);
    LayoutChildren();
    UpdateVideo();
}

bool TWardrunRecordPlayFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The video window is native: its clicks come here, not to the tile.
    if (watched == VideoPanel) {
        // Setting the geometry again ends this by itself: once the panel has the wanted size, Qt
        // sends no further resize event.
        if (event->type() == QEvent::Resize)
            LayoutChildren();
        else if (event->type() == QEvent::MouseButtonPress &&
                 static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            emit Clicked(this);
        else if (event->type() == QEvent::MouseButtonDblClick &&
                 static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            emit DoubleClicked(this);
    }
    // The clicks are only observed; whether the event goes on to the video window is left to the
    // base class.
    return TWardrunChannelFrame::eventFilter(watched, event);
}

void TWardrunRecordPlayFrame::paintEvent(QPaintEvent *e)
{
    TWardrunChannelFrame::paintEvent(e);
    // Drawn after the base class so that the notice lies on top. The flag stays until the next
    // OpenRecord or Close.
    if (FFileMissed) {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(qBound(10, height() / 14, 20));
        p.setFont(f);
        p.setPen(QColor(230, 90, 60));
        p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                   APP_Wardrun_Tip_MissFile);
    }
}

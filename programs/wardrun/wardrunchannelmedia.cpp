/*
 * Passes each operation to the media library under FChannelIndex and records in flags what was
 * started. OpenChannel has to succeed first: until then the start, record, capture and overlay
 * methods do nothing. Addresses may be set earlier, when they are only stored for OpenChannel, or
 * later, when they go straight to the library. The rectangle comes from a callback and is read
 * afresh at each open and update. The free functions cover paths, the video's placement, sound
 * files, a millisecond clock and a wait.
 */
#include "wardrunchannelmedia.h"

#include "wardrunlog.h"
#include "mediaweave.h"
#include "privatefile.h"
#include "wardrunsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

// The events of one drain (the library calls back on the draining thread).
bool gPictureSized = false;

// The callback receives no pointer to the channel object, so it reports through the variable
// above, which PollPicture clears before each drain.
void NoteVideoEvent(int32_t code, intptr_t, intptr_t)
{
    if (code == MW_EC_VIDEO_SIZE_CHANGED)
        gPictureSized = true;
}

}  // namespace

TWardrunChannelMedia::~TWardrunChannelMedia() = default;

// Also resets the video source to the peer, so a different source must be set after this call, not
// before.
void TWardrunChannelMedia::SetDestIP(const QString &ip)
{
    FDestIP = ip;
    FVideoSrcIP = ip;
    if (FOpened)
        SetChannelIP(uint32_t(FChannelIndex), ip.toLatin1().constData());
}

void TWardrunChannelMedia::SetVideoSrcIP(const QString &ip)
{
    FVideoSrcIP = ip;
    if (!FOpened)
        return;
    SetChannelVideoSrc(uint32_t(FChannelIndex), ip.toLatin1().constData());
    SetChannelVideoTransDest(uint32_t(FChannelIndex), FDestIP.toLatin1().constData(), 25002);
}

// On a channel already open this returns true without looking at the arguments; other graphs need
// CloseChannel first.
bool TWardrunChannelMedia::OpenChannel(bool video, bool audio, bool mic, bool record)
{
    if (FOpened)
        return true;
    const MwRect rect = VideoRect ? VideoRect() : MwRect{0, 0, 0, 0};
    const uintptr_t window = VideoWindow ? VideoWindow() : 0;
    // The leading :: reaches the library's function, which the method of the same name hides. The
    // last argument differs for each channel: 1124 for channel 0, 1127 for channel 3.
    const int32_t r = ::OpenChannel(uint32_t(FChannelIndex), FDestIP.toLatin1().constData(), video, audio,
                                    mic, record, window, &rect, 0, uint32_t(1124 + FChannelIndex));
    FOpened = r >= 0;
    // The open call was given only the peer's address, so a differing video source stored earlier
    // is applied here.
    if (FOpened && FVideoSrcIP != FDestIP && !FVideoSrcIP.isEmpty()) {
        SetChannelVideoSrc(uint32_t(FChannelIndex), FVideoSrcIP.toLatin1().constData());
        SetChannelVideoTransDest(uint32_t(FChannelIndex), FDestIP.toLatin1().constData(), 25002);
    }
    return FOpened;
}

int32_t TWardrunChannelMedia::StartVideo()
{
    if (!FOpened || FVideoOpened)
        return 1;
    const int32_t r = StartChannelVideo(uint32_t(FChannelIndex));
    // Set even when the start failed: further calls then return 1 until StopVideo or CloseChannel
    // resets it. Audio and microphone set their flag only on success and can be tried again
    // directly.
    FVideoOpened = true;
    FVideoSucc = r >= 0;
    UpdateVideo();
    return r;
}

int32_t TWardrunChannelMedia::StartAudio()
{
    if (!FOpened || FAudioOpened)
        return 1;
    const int32_t r = StartChannelAudio(uint32_t(FChannelIndex));
    FAudioOpened = r >= 0;
    return r;
}

int32_t TWardrunChannelMedia::StartMic()
{
    if (!FOpened || FMICOpened)
        return 1;
    const int32_t r = StartChannelMICAudio(uint32_t(FChannelIndex));
    FMICOpened = r >= 0;
    return r;
}

void TWardrunChannelMedia::StopVideo()
{
    // Tests the attempt, not the success, so a failed start is stopped too.
    if (!FVideoOpened)
        return;
    StopChannelVideo(uint32_t(FChannelIndex));
    ClearAlphaBitmap(uint32_t(FChannelIndex));
    FVideoOpened = false;
    FVideoSucc = false;
    FPictureShown = false;
}

bool TWardrunChannelMedia::PollPicture()
{
    if (!FVideoSucc || FPictureShown)
        return FPictureShown;
    // Cleared first, or an event noted while draining another channel would count as this one's
    // picture.
    gPictureSized = false;
    HandleVideoEvent(uint32_t(FChannelIndex), NoteVideoEvent);
    FPictureShown = gPictureSized;
    return FPictureShown;
}

void TWardrunChannelMedia::StopAudio()
{
    if (FAudioOpened)
        StopChannelAudio(uint32_t(FChannelIndex));
    FAudioOpened = false;
}

void TWardrunChannelMedia::StopMic()
{
    if (FMICOpened)
        StopChannelMICAudio(uint32_t(FChannelIndex));
    FMICOpened = false;
}

// Resets the graph flags without calling the single stops. FRecording is not touched; only
// StopRecord clears it.
void TWardrunChannelMedia::CloseChannel()
{
    if (FOpened)
        ::CloseChannel(uint32_t(FChannelIndex));
    FOpened = false;
    FVideoOpened = FVideoSucc = FPictureShown = FAudioOpened = FMICOpened = false;
}

void TWardrunChannelMedia::UpdateVideo()
{
    if (!FVideoSucc || !VideoRect)
        return;
    const MwRect rect = VideoRect();
    UpdateChannelVideo(uint32_t(FChannelIndex), &rect);
}

bool TWardrunChannelMedia::StartRecord(const QString &fullPath)
{
    // The folder is created last, so a refused recording leaves no empty folder behind.
    if (FRecording || !FOpened || !MakeFileFolder(fullPath))
        return false;
    if (BeginChannelRecord(uint32_t(FChannelIndex), QFile::encodeName(fullPath).constData()) < 0)
        return false;
    FRecording = true;
    FRecordFileName = fullPath;
    FRecordStartTime = QDateTime::currentDateTime();
    return true;
}

// The file name and start time stay set, so they can still be read after the recording ended.
void TWardrunChannelMedia::StopRecord()
{
    if (!FRecording)
        return;
    StopChannelRecord(uint32_t(FChannelIndex));
    FRecording = false;
}

QString TWardrunChannelMedia::Capture(const QString &bmpPath)
{
    if (!FOpened || !MakeFileFolder(bmpPath))
        return {};
    const int32_t r = CaptureChannel(uint32_t(FChannelIndex), QFile::encodeName(bmpPath).constData());
    if (r < 0 || !QFileInfo::exists(bmpPath))
        return {};
    // Replaces the last three characters, so the path must end in a three-letter extension:
    // "a/b.bmp" becomes "a/b.JPG".
    const QString jpg = bmpPath.left(bmpPath.size() - 3) + QStringLiteral("JPG");
    QImage image(bmpPath);
    const bool saved = !image.isNull() && image.save(jpg, "JPG");
    QFile::remove(bmpPath);
    if (!saved) {
        qCWarning(lcWardrun) << "snapshot could not be kept as JPEG:" << jpg;
        return {};
    }
    return jpg;
}

bool MakeFileFolder(const QString &fullPath)
{
    const QString dir = QFileInfo(fullPath).absolutePath();
    return MakePrivateFolder(dir);
}

// Backslashes become slashes before joining, and cleanPath drops doubled ones: "D:\Rec\" and
// "x\a.avi" give "D:/Rec/x/a.avi".
QString JoinFolder(const QString &base, const QString &name)
{
    QString b = base;
    b.replace('\\', '/');
    QString n = name;
    n.replace('\\', '/');
    return QDir::cleanPath(b + QLatin1Char('/') + n);
}

void TWardrunChannelMedia::ApplyOverlay(const QImage &overlay)
{
    if (!FOpened || overlay.isNull())
        return;
    // p.image points into this copy's pixels, so it has to live until SetAlphaBitmap returns.
    const QImage img = overlay.convertToFormat(QImage::Format_ARGB32);
    MwOverlayParams p{};
    p.flags = 8;
    p.image = img.constBits();
    p.image_width = img.width();
    p.image_height = img.height();
    p.image_stride = int32_t(img.bytesPerLine());
    const QColor &key = WardrunOverlayKey;
    // Red goes in the lowest byte, then green, then blue; the key 128, 128, 128 gives 0x808080.
    p.colour_key = uint32_t(key.red()) | (uint32_t(key.green()) << 8) | (uint32_t(key.blue()) << 16);
    p.src_right = img.width();
    p.src_bottom = img.height();
    p.dst_right = p.dst_bottom = 1.0f;
    p.alpha = 1.0f;
    SetAlphaBitmap(uint32_t(FChannelIndex), &p);
}

// For a 16:9 display, a panel of 800 x 600 is narrower (1.33 < 1.78) and gets 800 x 450 at y = 75;
// one of 1000 x 450 is wider and gets 800 x 450 at x = 100. The empty checks prevent a division by
// zero.
QRect WardrunVideoRect(const QSize &panel)
{
    const TWardrunSettings &s = WardrunSettings();
    QSize v = panel;
    if (s.Video_MaintainAspectRatio && !panel.isEmpty() && !s.DisplaySize.isEmpty()) {
        const double aspect = double(s.DisplaySize.width()) / s.DisplaySize.height();
        v = double(panel.width()) / panel.height() < aspect
                ? QSize(panel.width(), qRound(panel.width() / aspect))
                : QSize(qRound(panel.height() * aspect), panel.height());
    }
    return QRect((panel.width() - v.width()) / 2, (panel.height() - v.height()) / 2, v.width(), v.height());
}

QString WardrunSoundFile(const QString &name)
{
    return GetWardrunAbsoluteSoundFile(QStringLiteral("Sound/") + name);
}

// Counts from the first call, so only differences mean anything. Subtract as uint32_t to stay
// right across the wrap after about 49.7 days: 5 - 4294967290 gives 11.
uint32_t WardrunTickMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return uint32_t(clock.elapsed());
}

// Other slots run inside this nested loop, so state the caller checked before may have changed
// when it returns.
void WardrunWait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

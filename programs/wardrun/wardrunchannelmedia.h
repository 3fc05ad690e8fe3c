#pragma once
// One Mediaweave channel as a console window uses it: the talk window on
// channel 0, monitor tile n on channel n. It keeps what was opened (channel,
// video, audio, microphone, recording) so that every close step acts only
// on what runs, and takes snapshots as JPEG files (the library writes BMP).
//
// GUI thread only; every call is a plain library export.

#include <QColor>
#include <QDateTime>
#include <QRect>
#include <QString>

#include "dmtypes.h"
#include "tilegrid.h"

#include <cstdint>
#include <functional>

struct MwRect;

class QImage;

// Key colour of the overlays: its pixels stay transparent over the video.
inline const QColor WardrunOverlayKey(128, 128, 128);

class TWardrunChannelMedia {
public:
    explicit TWardrunChannelMedia(int channelIndex) : FChannelIndex(channelIndex) {}
    ~TWardrunChannelMedia();
    TWardrunChannelMedia(const TWardrunChannelMedia &) = delete;
    TWardrunChannelMedia &operator=(const TWardrunChannelMedia &) = delete;

    // Where the video goes: the X11 window id and the rectangle in it
    // (0 and an empty rectangle without a window).
    std::function<uintptr_t()> VideoWindow;
    std::function<MwRect()> VideoRect;

    // Peer: audio source, relay destination and (unless changed) video source.
    void SetDestIP(const QString &ip);
    // Video from another address, relayed to the peer's video port.
    void SetVideoSrcIP(const QString &ip);

    // Opens the channel with the given graphs when it is not open yet.
    bool OpenChannel(bool video, bool audio, bool mic, bool record);
    // Start the graph when the channel is open and it does not run yet;
    // the result of the library (>= 0 success), 1 when nothing was done.
    int32_t StartVideo();
    int32_t StartAudio();
    int32_t StartMic();
    void StopVideo();
    void StopAudio();
    void StopMic();
    void CloseChannel();
    void UpdateVideo();
    // Until the running video has shown its first picture the window shows
    // what a call without video shows; true once it came (the library
    // reports the first frame's size), checked again on each call.
    bool PollPicture();

    // Full path of the AVI; true when the library began writing it.
    bool StartRecord(const QString &fullPath);
    void StopRecord();

    // Takes the current picture to bmpPath and keeps it as a JPEG beside it
    // ("JPG" in place of the extension); the BMP is removed. The JPEG's
    // path, or empty when no picture was taken.
    QString Capture(const QString &bmpPath);

    // Lays the overlay over the running video (the key colour transparent).
    void ApplyOverlay(const QImage &overlay);

    int FChannelIndex;
    bool FOpened = false;
    bool FVideoOpened = false;   // the start was tried
    bool FVideoSucc = false;     // and succeeded
    bool FPictureShown = false;  // and a picture arrived (PollPicture)
    bool FAudioOpened = false;
    bool FMICOpened = false;
    QString FDestIP;
    QString FVideoSrcIP;
    bool FRecording = false;
    QString FRecordFileName;
    QDateTime FRecordStartTime;
};

// Creates the folders of a file path; true when its folder exists.
bool MakeFileFolder(const QString &fullPath);
// base (a folder) joined with a relative name.
QString JoinFolder(const QString &base, const QString &name);
// The video's rectangle in a panel: the whole panel, or with the
// display's aspect kept when the settings ask for it (centred).
QRect WardrunVideoRect(const QSize &panel);
// A file of the console's sound folder.
QString WardrunSoundFile(const QString &name);
// Milliseconds of a monotonic clock (wrapping at 32 bits).
uint32_t WardrunTickMs();
// Lets the guard read a text: waits while the console goes on (timers,
// the event pump), as during the blocking sends of a call.
void WardrunWait(int ms);

// The main window's store for a finished recording or a snapshot: IP,
// address, media type ("AV", "Audio", "Video", "JPG"), full path, start
// or capture time, display name.
using TWardrunMediaSaver =
    std::function<void(const QString &ip, const ByteString &addr, const QString &mediaType,
                       const QString &fileName, const QDateTime &time, const QString &dispName)>;

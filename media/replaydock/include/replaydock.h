/*
 * Replaydock: the console's playback library for stored recordings
 * (libreplaydock.so), on GStreamer playbin.
 *
 * The console binds it by name beside Mediaweave. Both libraries name their
 * entry points alike (InitDll, UnInitDll, OpenChannel, CloseChannel, ...),
 * and an ELF program has one global symbol namespace, so Replaydock's
 * functions live in the C++ namespace Replaydock: Replaydock::InitDll and
 * Mediaweave's InitDll are different symbols, and one translation unit can
 * call both.
 *
 * Channels are numbered like the console's playback tiles (1 to 12); every
 * function is called from the host's GUI thread. Results: 0 success, 1 "not
 * possible in this state" (no such channel, not open, no file), negative
 * when GStreamer refused (the file cannot be played, a seek failed).
 *
 * Positions and lengths are 64-bit counts of 100 ns; volumes are in
 * hundredths of a decibel, 0 full and -10000 silent.
 *
 * Graph events: the library queues them per channel (RD_EC_COMPLETE when
 * the recording played to its end, RD_EC_PAUSED when a pause asked for by
 * PauseChannel has taken hold) and calls the channel's notify procedure,
 * from a streaming thread, once for each; the host posts itself a message
 * and drains the queue on its own thread with HandleGraphEvent.
 *
 * Environment: REPLAYDOCK_VIDEO_SINK and REPLAYDOCK_AUDIO_SINK name other
 * sink elements ("fakesink" for tests without a display or a sound card);
 * by default video goes to ximagesink on the host's window and audio to
 * autoaudiosink.
 */
#pragma once

#include <cstdint>

#if defined(REPLAYDOCK_BUILDING)
#define RD_API __attribute__((visibility("default")))
#else
#define RD_API
#endif

namespace Replaydock {

constexpr int32_t MinChannel = 1;
constexpr int32_t MaxChannel = 12;

constexpr int32_t RD_EC_COMPLETE = 1;
constexpr int32_t RD_EC_PAUSED = 14;

constexpr int32_t RD_E_FAIL = -1;
constexpr int32_t RD_E_CANNOT_PLAY = -2;

// Modes of OpenChannelFile.
constexpr int32_t RD_MODE_AV = 0;
constexpr int32_t RD_MODE_VIDEO = 1;
constexpr int32_t RD_MODE_AUDIO = 2;

struct TRDRect {
    int32_t Left, Top, Right, Bottom;
};

// The picture laid over the video: premultiplied BGRA pixels (QImage's
// ARGB32_Premultiplied on a little-endian machine), top row first, scaled
// over the whole frame; Alpha (0..1) multiplies its own alpha.
struct TRDOverlay {
    const uint8_t *Pixels;
    int32_t Width, Height, Stride;
    float Alpha;
};

using TRDNotifyProc = void (*)(int32_t channel, void *user);
using TRDEventProc = void (*)(int32_t code, intptr_t param1, intptr_t param2, void *user);

// Starts the library: GStreamer is initialised, and the picture size of the
// console's video type and the crop margins are kept for the channels
// (the recordings hold the cropped picture the console recorded). 0, or 1
// when it is already started or GStreamer cannot be initialised.
RD_API int32_t InitDll(int32_t width, int32_t height, int32_t cropLeft, int32_t cropRight, int32_t cropTop,
                       int32_t cropBottom);
// Stops the library and closes every channel; 0, also when it was not
// started.
RD_API int32_t UnInitDll();

// Between InitDll and UnInitDll.
RD_API bool Initialised();
// What InitDll was given (all 0 while not started).
struct TVideoGeometry {
    int32_t Width, Height, CropLeft, CropRight, CropTop, CropBottom;
};
RD_API TVideoGeometry VideoGeometry();

// Creates the channel's player for the video window (an X window id, 0 for
// none) at rect; notify announces graph events. 1 when the library is not
// started, the index is out of range or the channel is open.
RD_API int32_t OpenChannel(int32_t channel, uintptr_t videoWindow, TRDRect rect, TRDNotifyProc notify,
                           void *user);
// Loads a recording (UTF-8 path) and prerolls it: 0 when it can be played,
// RD_E_CANNOT_PLAY when the file is missing or GStreamer cannot play it
// (the channel then holds no file), 1 without an open channel.
RD_API int32_t OpenChannelFile(int32_t channel, const char *path, int32_t mode);
// Fits the video to rect; the file stays paused at its start.
RD_API int32_t StartChannel(int32_t channel, TRDRect rect);
RD_API int32_t ResumeChannel(int32_t channel);
RD_API int32_t PauseChannel(int32_t channel);
// Stops and rewinds; no RD_EC_COMPLETE follows.
RD_API int32_t StopChannel(int32_t channel);
RD_API int32_t CloseChannel(int32_t channel);
RD_API int32_t UpdateChannelVideo(int32_t channel, TRDRect rect);
// -10000..0; -1 for a value outside, 1 without a channel.
RD_API int32_t SetChannelVolume(int32_t channel, int32_t volume);
RD_API int32_t GetChannelVolume(int32_t channel, int32_t *volume);
RD_API int32_t SetPosition(int32_t channel, int64_t position);
RD_API int32_t GetPosition(int32_t channel, int64_t *position);
RD_API int32_t GetEndPosition(int32_t channel, int64_t *length);
// Writes the frame last shown as a 32-bit BMP (UTF-8 path); RD_E_FAIL when
// no frame was shown or the file cannot be written.
RD_API int32_t CaptureChannel(int32_t channel, const char *path);
// The overlay is copied; it stays until ClearAlphaBitmap or CloseChannel.
RD_API int32_t SetAlphaBitmap(int32_t channel, const TRDOverlay *overlay);
RD_API int32_t ClearAlphaBitmap(int32_t channel);
// Calls proc once per queued event of the channel, on the calling thread;
// the number of events handed, or -1 without a channel.
RD_API int32_t HandleGraphEvent(int32_t channel, TRDEventProc proc, void *user);

}  // namespace Replaydock

/*
 * Mediaweave: the media channel library (libmediaweave.so).
 *
 * This header is the library's whole interface.  Every function is a plain C
 * symbol; nothing else of the library is visible.
 *
 * Channels
 *   The library keeps 50 channels, index 0 to 49.  A channel is bound to one
 *   device's IPv4 address, receives that device's UDP video and audio, shows
 *   the video in a window of the host and plays the audio, can relay the
 *   received video datagrams to another device, sends the PC microphone to
 *   the device, records what it plays to an AVI file, takes BMP snapshots
 *   and lays a colour-keyed bitmap over the video.
 *
 * Microphone
 *   One capture graph serves every channel.  Each channel whose microphone
 *   is started is one destination: its peer address on the audio port given
 *   to InitDll (25003 in the installation), one packet per 8 ms, one
 *   sequence for all destinations.  SetChannelIP and CloseChannel take the
 *   channel's destination away; the graph stops when none is left.
 *
 * Conventions
 *   - Every function that takes a channel index treats it as unsigned: an
 *     index above 49, an empty slot, or any call before InitDll (or after
 *     UnInitDll) answers at once with the "bad index" value listed beside the
 *     function, and nothing else happens.
 *   - Addresses are dotted IPv4 texts of at most 19 characters
 *     ("127.0.0.2").  A longer text, a null pointer or a text that is not a
 *     dotted IPv4 address makes the call fail with the bad-index value.
 *   - File paths are UTF-8.
 *   - A window handle is the X11 window id of the host's native widget
 *     (QWidget::winId()).  The library creates a child window of it at the
 *     video rectangle and renders there; the host's window must stay alive
 *     until the channel is closed.
 *   - Results: 0 is success; 1 or -1 mean "no such channel / no such graph"
 *     as listed; negative values are media failures in the HRESULT style
 *     (MW_E_*).  The four checks answer a one-byte boolean (1 true, 0 false).
 *   - The host calls the functions from one thread (its GUI thread); the
 *     library runs its own receive and streaming threads.
 *
 * Graph events
 *   Each channel's video and audio graphs collect events (end of stream,
 *   error, video size change).  When the channel was opened with a notify target, the
 *   library calls the host's poster (SetNotifyPoster) with that target and
 *   the message number (video) or message number + 1 (audio) from any of its
 *   threads; the host then drains the events on its own thread with
 *   HandleVideoEvent / HandleAudioEvent.  A poster must only queue work (for
 *   example QMetaObject::invokeMethod with Qt::QueuedConnection); it must not
 *   call back into the library.
 *
 * Network
 *   The two receivers bind the ports given to InitDll.  They bind the
 *   address set by SetBindAddress (or the environment variable
 *   MEDIAWEAVE_BIND_ADDRESS) when that address is on this machine, else all
 *   addresses; the relay sends leave from the same address.  Tests use
 *   loopback addresses and their own ports.  Datagrams longer than 32768
 *   bytes are dropped.  Video is accepted only from the channel's video
 *   source address; the sender's port plays no part.
 *
 * Environment (tests and diagnostics)
 *   MEDIAWEAVE_BIND_ADDRESS  default bind address (see above)
 *   MEDIAWEAVE_AUDIO_SINK    audio output: "fake", "wav:<path>" (a WAV file
 *                            of what is played) or an element name; unset:
 *                            the automatic audio sink.  Read at OpenChannel.
 *   MEDIAWEAVE_MIC_SOURCE    microphone: "wav:<path>" (played in real time),
 *                            "tone[:<hz>]", "none" or an element name; unset:
 *                            the first capture device.  Read when the shared
 *                            microphone graph is built.
 *   MEDIAWEAVE_VIDEO_SINK    video sink: "xvimagesink", "ximagesink",
 *                            "glimagesink", "appsink" (frames go to the frame
 *                            tap, no window needed) or "fakesink".  Unset:
 *                            xvimagesink where the X server offers XVideo,
 *                            else ximagesink with scaling.  Read at each
 *                            OpenChannel.  Any other value makes the video
 *                            graph fail to build.
 */
#ifndef MEDIAWEAVE_H
#define MEDIAWEAVE_H

#include <stdint.h>

#if defined(MEDIAWEAVE_BUILDING)
#define MW_API __attribute__((visibility("default")))
#else
#define MW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Media failure codes (negative as int32_t). */
#define MW_E_FAIL ((int32_t)0x80004005)
#define MW_E_POINTER ((int32_t)0x80004003)
#define MW_E_UNEXPECTED ((int32_t)0x8000FFFF)
#define MW_E_INVALIDARG ((int32_t)0x80070057)
#define MW_E_NOT_INITIALIZED ((int32_t)0xC00D36B6)   /* no overlay bitmap set */
#define MW_E_NO_FRAME ((int32_t)0x80040227)          /* no picture shown yet  */
#define MW_E_NO_CAPTURE_DEVICE ((int32_t)0x80040217) /* no microphone found  */

/* Graph event codes handed to an EventCallback. */
#define MW_EC_COMPLETE 0x01           /* the stream ended                     */
#define MW_EC_ERRORABORT 0x03         /* param1: MW_E_* code                  */
#define MW_EC_VIDEO_SIZE_CHANGED 0x0A /* param1: width | (height << 16)       */

/* A rectangle in window pixels: left, top, right, bottom. */
typedef struct MwRect {
    int32_t left, top, right, bottom;
} MwRect;

/* Overlay record.  The image is copied during the call and need not live
 * longer.  Pixels whose colour equals colour_key (COLORREF, 0x00BBGGRR) are
 * transparent; the others are opaque (the image's alpha byte is ignored)
 * and are blended with the global alpha. */
typedef struct MwOverlayParams {
    uint32_t flags;       /* written by GetAlphaBitmapParameters            */
    const uint8_t *image; /* BGRA pixels, top row first (SetAlphaBitmap)    */
    int32_t image_width;
    int32_t image_height;
    int32_t image_stride;                             /* bytes per row                                  */
    uint32_t colour_key;                              /* COLORREF 0x00BBGGRR                            */
    int32_t src_left, src_top, src_right, src_bottom; /* part of the image     */
    float dst_left, dst_top, dst_right, dst_bottom;   /* normalised 0..1       */
    float alpha;                                      /* 0..1                                           */
    uint32_t filter_mode;                             /* passed through                                 */
} MwOverlayParams;

/* Overlay flags as reported by GetAlphaBitmapParameters. */
#define MW_OVERLAY_SRC_DC 0x01
#define MW_OVERLAY_SRC_COLOR_KEY 0x02
#define MW_OVERLAY_SRC_RECT 0x04
#define MW_OVERLAY_DEST_RECT 0x10
#define MW_OVERLAY_ALPHA 0x20

typedef void (*EventCallback)(int32_t code, intptr_t param1, intptr_t param2);

/* Installed by the host; called from any library thread. */
typedef void (*MwPoster)(void *user, uintptr_t target, uint32_t message);

/* A decoded, cropped video frame handed to the frame tap (appsink mode).
 * Planes are I420; pts is the frame's sequence number unwrapped and counted
 * at 40 ms per frame, in nanoseconds.  Valid only during the call. */
typedef struct MwVideoFrame {
    int32_t width, height;
    const uint8_t *planes[3];
    int32_t strides[3];
    int64_t pts;
} MwVideoFrame;
typedef void (*MwFrameTap)(void *user, int32_t channel, const MwVideoFrame *frame);

/* ---- Library -------------------------------------------------------------- */

/* Starts the receivers on the two ports.  reserved1/2 have no effect.  The
 * crop margins cut the received picture; what is shown, snapshot and
 * overlaid is the cropped picture.  Answers 0 (1 when already initialised). */
MW_API int32_t InitDll(int32_t video_port, int32_t audio_port, int32_t reserved1, int32_t reserved2,
                       int32_t width, int32_t height, int32_t crop_left, int32_t crop_right, int32_t crop_top,
                       int32_t crop_bottom);
/* Closes every channel, stops the receivers; 0. */
MW_API int32_t UnInitDll(void);

/* Added: the local address the receivers bind (call before InitDll); null or
 * "" means all addresses.  0, or 1 when the text is not a dotted IPv4. */
MW_API int32_t SetBindAddress(const char *address);
/* Added: the poster that carries graph notifications to the host. */
MW_API void SetNotifyPoster(MwPoster poster, void *user);
/* Added: receives every frame in appsink mode (tests, diagnostics). */
MW_API void SetVideoFrameTap(MwFrameTap tap, void *user);
/* Added: the Debian package whose absence made the last check on this thread
 * answer false, or "". */
MW_API const char *GetMissingPackage(void);

/* ---- Channels (bad index answer first) ------------------------------------ */

/* 1 | 0 created.  video/audio flags build the graphs; mic/record are stored.
 * rect is required; notify_target 0 means no notifications. */
MW_API int32_t OpenChannel(uint32_t index, const char *peer_address, int32_t video, int32_t audio,
                           int32_t mic, int32_t record, uintptr_t video_window, const MwRect *rect,
                           uintptr_t notify_target, uint32_t notify_message);
MW_API int32_t CloseChannel(uint32_t index); /* 1 | 0 */
/* Peer and video source address; ends the relay. Takes effect at the next
 * start of video or audio. */
MW_API int32_t SetChannelIP(uint32_t index, const char *address);       /* 1 | 0 */
MW_API int32_t SetChannelVideoSrc(uint32_t index, const char *address); /* -1 | 0 */
/* Relays every accepted video datagram of the running video, unchanged. */
MW_API int32_t SetChannelVideoTransDest(uint32_t index, const char *address, int32_t port); /* -1 | 0 */

/* 1 | 0 running, 1 no video graph (processor still registered), or MW_E_*. */
MW_API int32_t StartChannelVideo(uint32_t index);
/* 1 | 0 (also when not running), or MW_E_*.  Always unregisters the video. */
MW_API int32_t StopChannelVideo(uint32_t index);
/* 1 | 1 no video graph, 0 placed.  A null rect means the whole window. */
MW_API int32_t UpdateChannelVideo(uint32_t index, const MwRect *rect);
/* 1 | 1 no video graph, 0 no renderer / not built (no file), MW_E_NO_FRAME,
 * 1 when the file cannot be written (a partial file is removed), 0 written.
 * The BMP holds the current cropped picture, 32 bits per pixel. */
MW_API int32_t CaptureChannel(uint32_t index, const char *path);

/* 1 | registers the channel's audio for its peer address, then 1 without
 * an audio graph, -1 when the graph is not built or already running, else
 * the run's result (0, 1 not yet complete, or MW_E_*).  Playback holds three
 * packets (24 ms) back against jitter. */
MW_API int32_t StartChannelAudio(uint32_t index);
/* 1 | 0 (also when not running), or MW_E_*.  Always unregisters the audio. */
MW_API int32_t StopChannelAudio(uint32_t index);
/* 1 | sends the microphone to the channel's peer: 0, 1 (start not yet
 * complete, or no microphone record can be made), MW_E_NO_CAPTURE_DEVICE or
 * another MW_E_*; a failed start leaves no destination behind.  A second
 * start of the same channel keeps one destination. */
MW_API int32_t StartChannelMICAudio(uint32_t index);
/* 1 | 0.  Removes the channel's destination (whatever its address now). */
MW_API int32_t StopChannelMICAudio(uint32_t index);
/* 1 | 0 recording.  The file holds a stream for each part that runs now, in
 * this order: "video" (the received frames unchanged), "audio 1" (received
 * audio), "audio 2" (microphone); nothing is written before the first key
 * frame when it has video.  1 also when the channel already records, when
 * nothing runs (no file is made) or when the file cannot be created (the
 * reason goes to the standard error stream, and the channel can try again).
 * Every refusal is 1, so a host must test for 0, not for "not negative". */
MW_API int32_t BeginChannelRecord(uint32_t index, const char *path);
/* 1 | 0, also when the channel does not record.  Completes the file. */
MW_API int32_t StopChannelRecord(uint32_t index);
/* 0 | 0 without an audio graph, -1 when it is not built, else the volume in
 * hundredths of a decibel (-10000 to 0). */
MW_API int32_t GetChannelVolume(uint32_t index);
/* 1 | 1 without an audio graph, else 0; the volume is clamped to -10000..0,
 * applied at once and kept for the next start (initially -500). */
MW_API int32_t SetChannelVolume(uint32_t index, int32_t volume);
/* 1 before the first StartChannelMICAudio, else 0; level 0 to 1000. */
MW_API int32_t SetMICVolume(int32_t level);
/* -1 without a microphone graph, else the level 0 to 1000. */
MW_API int32_t GetMICVolume(void);
/* 0 | mean absolute sample value of the last played block, 0 to 32768
 * ((sum of |sample| x 2) / 128); 0 without a built audio graph. */
MW_API int32_t GetChannelAudioVT(uint32_t index);
/* 0 | the same for the last microphone block (one value for every open
 * channel); 0 without a microphone graph. */
MW_API int32_t GetChannelAudioCapVT(uint32_t index);

/* 0 | 1 no graph, MW_E_POINTER null callback, MW_E_UNEXPECTED no event
 * queue, 0 after draining every pending event through the callback. */
MW_API int32_t HandleAudioEvent(uint32_t index, EventCallback callback);
MW_API int32_t HandleVideoEvent(uint32_t index, EventCallback callback);

/* -1 | 1 no video graph or renderer; else the overlay's result. */
MW_API int32_t GetAlphaBitmapParameters(uint32_t index, MwOverlayParams *params);
/* Lays the source part of the image over the whole frame. */
MW_API int32_t SetAlphaBitmap(uint32_t index, const MwOverlayParams *params);
/* Changes only the colour key and the source rectangle. */
MW_API int32_t UpdateAlphaBitmap(uint32_t index, const MwOverlayParams *params);
MW_API int32_t ClearAlphaBitmap(uint32_t index);

/* -1 | millisecond tick of the last audio block / video frame handed on (or
 * of the start); 0 without that graph. */
MW_API int32_t GetChannleAudioTick(uint32_t index);
MW_API int32_t GetChannleVideoTick(uint32_t index);

/* Checks against GStreamer's element registry; callable at any time. */
MW_API uint8_t CheckVideoRender(void);
MW_API uint8_t CheckXvidFilter(void);
MW_API uint8_t CheckAudioRender(void);
MW_API uint8_t CheckMicCapture(void);
/* Capture device names, each followed by "@@", into a buffer of 1000
 * UTF-16 units (names that do not fit are left out); the number of devices. */
MW_API int32_t GetMicCount(uint16_t *buffer);

#ifdef __cplusplus
}
#endif

#endif /* MEDIAWEAVE_H */

/*
 * Plays stored recordings on numbered channels, each holding one GStreamer playbin that stays in
 * place while files are loaded into it one after another. The host calls OpenChannel, then
 * OpenChannelFile, and only after that preroll succeeds do the resume, pause, stop, seek and
 * snapshot calls act; before it they answer 1. Decoded frames pass through a sink bin that crops
 * them, keeps the latest for snapshots, blends the overlay and, for an X sink, scales to the
 * window. Streaming threads and the host meet in the channel's Lock, which covers the event queue,
 * the pause and stop marks, the kept frame and the overlay. Bus messages become queued codes plus
 * a notification, and the host collects the codes with HandleGraphEvent.
 */
#include "replaydock.h"

#include "bmp_writer.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Replaydock {

namespace {

// playbin's flags: video, audio, and volume applied by playbin itself.
constexpr unsigned kFlagVideo = 0x1, kFlagAudio = 0x2, kFlagSoftVolume = 0x10;
// How long a file may take to preroll before it counts as not playable.
constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;
// Queued for the first error after a file has opened; the host's event procedure receives it as
// the bare number 3.
constexpr int32_t kEcErrorAbort = 3;

// The pad probe, the draw signal and the bus handler all hold this object's raw address, so it
// must neither move nor be freed while the playbin can still run. Playbin and Scale are references
// owned here; VideoBin belongs to the playbin once OpenChannel has handed it over.
struct TChannel {
    int32_t Index = 0;
    GstElement *Playbin = nullptr;
    GstElement *VideoBin = nullptr;
    GstElement *Scale = nullptr;  // capsfilter sizing the picture to the window (X sinks)
    TRDNotifyProc Notify = nullptr;
    void *User = nullptr;
    uintptr_t Window = 0;
    // True from a successful preroll until the next OpenChannelFile begins, and the condition for
    // every transport call.
    bool FileOpen = false;

    std::mutex Lock;  // what the streaming threads touch
    std::deque<int32_t> Events;
    // Tells a pause asked for by PauseChannel from the PAUSED state that a preroll or a stop also
    // reaches.
    bool PausePending = false;
    // Mutes the end-of-stream event from StopChannel until the next resume or file.
    bool Stopping = false;
    // Latched until the next file, because one failure can make several elements post errors.
    bool Error = false;
    // A counted reference to the streamed buffer, not a copy of its pixels.
    GstBuffer *LastFrame = nullptr;
    GstCaps *LastCaps = nullptr;
    std::vector<uint8_t> OverlayPixels;  // tightly packed BGRA
    int32_t OverlayWidth = 0, OverlayHeight = 0;
    float OverlayAlpha = 1.0f;
    // Built for exactly the frame size below and reused from frame to frame; null makes the next
    // draw rebuild it.
    GstVideoOverlayComposition *Composition = nullptr;
    int CompositionWidth = 0, CompositionHeight = 0;

    // Lock is released before Notify runs, so a notify procedure that reaches for the same
    // channel's queue does not block on it. The code is already queued by then, so a drain
    // prompted by the notification finds it.
    void Queue(int32_t code)
    {
        {
            std::lock_guard g(Lock);
            Events.push_back(code);
        }
        if (Notify)
            Notify(Index, User);
    }
    // The caller holds Lock, except in Free, where the streaming threads have already ended.
    void DropComposition()
    {
        if (Composition)
            gst_video_overlay_composition_unref(Composition);
        Composition = nullptr;
    }
};

// Taken by the calls that start, stop or query the library. Find and MakeVideoBin read the globals
// without it, which relies on all entry points being called from one host thread.
std::mutex gLock;
bool gStarted = false;
TVideoGeometry gGeometry{};
// Thirteen slots for channels 1 to 12: the channel number is the index, and slot 0 stays empty.
std::array<std::unique_ptr<TChannel>, MaxChannel + 1> gChannels;

// An index out of range and a channel that is not open both give null. The pointer is borrowed and
// ends with Free.
TChannel *Find(int32_t channel)
{
    if (channel < MinChannel || channel > MaxChannel)
        return nullptr;
    return gChannels[size_t(channel)].get();
}

// An unset variable and one set to nothing both come back empty, so both lead to the default sink.
std::string EnvSink(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// Runs at once in whichever thread posts the message, so no main loop is needed. That can be the
// host's own thread inside gst_element_set_state, and since this handler takes the channel's Lock,
// no caller may change the playbin's state while holding it.
GstBusSyncReply OnBusMessage(GstBus *, GstMessage *msg, gpointer data)
{
    auto *ch = static_cast<TChannel *>(data);
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_EOS: {
        bool ours;
        {
            std::lock_guard g(ch->Lock);
            // Only the decision is made under Lock; Queue takes the same non-recursive mutex and
            // would deadlock inside this block.
            ours = !ch->Stopping;
        }
        if (ours)
            ch->Queue(RD_EC_COMPLETE);
        break;
    }
    case GST_MESSAGE_ERROR: {
        bool first;
        {
            std::lock_guard g(ch->Lock);
            first = !ch->Error;
            ch->Error = true;
        }
        // An error during preroll raises no event: OpenChannelFile reads the Error mark itself and
        // answers with its result.
        if (first && ch->FileOpen)
            ch->Queue(kEcErrorAbort);
        break;
    }
    case GST_MESSAGE_STATE_CHANGED:
        // Each element inside the playbin posts its own state changes; only the playbin's own says
        // that the whole pipeline has arrived.
        if (GST_MESSAGE_SRC(msg) == GST_OBJECT(ch->Playbin)) {
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(msg, &oldState, &newState, &pending);
            bool paused = false;
            {
                std::lock_guard g(ch->Lock);
                if (newState == GST_STATE_PAUSED && ch->PausePending) {
                    ch->PausePending = false;
                    paused = true;
                }
            }
            if (paused)
                ch->Queue(RD_EC_PAUSED);
        }
        break;
    default:
        break;
    }
    return GST_BUS_DROP;
}

// Keeps the last cropped frame (before the overlay and the scaling) for
// snapshots.
GstPadProbeReturn OnFrame(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *ch = static_cast<TChannel *>(data);
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    std::lock_guard g(ch->Lock);
    // Takes a reference to the new buffer and drops the previous one, so at most one frame is held
    // back per channel. The preroll frame passes here too, which lets a snapshot work before
    // playback has begun.
    gst_buffer_replace(&ch->LastFrame, buf);
    gst_caps_replace(&ch->LastCaps, caps);
    if (caps)
        gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
}

// Called for each frame on its way to the sink. Null leaves the frame as it is; otherwise the
// caller receives a reference of its own, so the cached composition survives the frame.
GstVideoOverlayComposition *OnDrawOverlay(GstElement *, GstSample *sample, gpointer data)
{
    auto *ch = static_cast<TChannel *>(data);
    std::lock_guard g(ch->Lock);
    if (ch->OverlayPixels.empty())
        return nullptr;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return nullptr;
    const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
    // Copying the pixels for every frame would be wasteful, so the composition is rebuilt only
    // after the overlay has changed or when the frame size differs.
    if (ch->Composition == nullptr || ch->CompositionWidth != w || ch->CompositionHeight != h) {
        ch->DropComposition();
        const gsize bytes = ch->OverlayPixels.size();
        GstBuffer *pixels = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(pixels, 0, ch->OverlayPixels.data(), bytes);
        // A raw overlay rectangle learns the width, height and pixel format of its buffer from
        // this metadata and cannot be created without it.
        gst_buffer_add_video_meta(pixels, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB,
                                  guint(ch->OverlayWidth), guint(ch->OverlayHeight));
        // The rectangle spans the whole frame whatever the overlay's own size: a 100 x 50 picture
        // over a 400 x 300 frame is stretched 4 times across and 6 times down.
        GstVideoOverlayRectangle *rect = gst_video_overlay_rectangle_new_raw(
            pixels, 0, 0, guint(w), guint(h),
            GstVideoOverlayFormatFlags(GST_VIDEO_OVERLAY_FORMAT_FLAG_PREMULTIPLIED_ALPHA |
                                       GST_VIDEO_OVERLAY_FORMAT_FLAG_GLOBAL_ALPHA));
        gst_buffer_unref(pixels);
        gst_video_overlay_rectangle_set_global_alpha(rect, ch->OverlayAlpha);
        ch->Composition = gst_video_overlay_composition_new(rect);
        gst_video_overlay_rectangle_unref(rect);
        ch->CompositionWidth = w;
        ch->CompositionHeight = h;
    }
    return gst_video_overlay_composition_ref(ch->Composition);
}

// crop ! overlay ! convert [! scale ! size] ! sink
GstElement *MakeVideoBin(TChannel &ch, const std::string &sinkName, bool xSink)
{
    const TVideoGeometry g = gGeometry;
    // With left and right margins of 8, none above or below, and fakesink, this yields "videocrop
    // name=crop left=8 right=8 top=0 bottom=0 ! overlaycomposition name=overlay ! videoconvert !
    // fakesink name=sink". The names are what the lookups below depend on.
    std::string desc = "videocrop name=crop left=" + std::to_string(g.CropLeft) +
                       " right=" + std::to_string(g.CropRight) + " top=" + std::to_string(g.CropTop) +
                       " bottom=" + std::to_string(g.CropBottom) +
                       " ! overlaycomposition name=overlay ! videoconvert";
    // Without borders the picture is stretched to the size FitVideo puts into the capsfilter, even
    // when the proportions differ.
    if (xSink)
        desc += " ! videoscale add-borders=false ! capsfilter name=size ! videoconvert";
    desc += " ! " + sinkName + " name=sink";
    GError *error = nullptr;
    // TRUE exposes the unlinked input of the first element as a pad of the bin, which the playbin
    // needs in order to link to it.
    GstElement *bin = gst_parse_bin_from_description(desc.c_str(), TRUE, &error);
    if (bin == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    g_clear_error(&error);
    GstElement *crop = gst_bin_get_by_name(GST_BIN(bin), "crop");
    GstPad *src = gst_element_get_static_pad(crop, "src");
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, OnFrame, &ch, nullptr);
    gst_object_unref(src);
    gst_object_unref(crop);
    GstElement *overlay = gst_bin_get_by_name(GST_BIN(bin), "overlay");
    g_signal_connect(overlay, "draw", G_CALLBACK(OnDrawOverlay), &ch);
    gst_object_unref(overlay);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
    // The window must be known before the sink starts, or it would open a window of its own.
    if (xSink && ch.Window != 0 && GST_IS_VIDEO_OVERLAY(sink))
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), guintptr(ch.Window));
    gst_object_unref(sink);
    // The lookup returns a new reference, which is kept because FitVideo needs the filter for as
    // long as the channel lives.
    if (xSink)
        ch.Scale = gst_bin_get_by_name(GST_BIN(bin), "size");
    return bin;
}

// Only the rectangle's size counts: 10, 10, 330, 250 gives 320 x 240, and an empty or inverted one
// is raised to 2 x 2. Square pixels are demanded so that the scaler, not the sink, settles the
// shape. Sinks without the size filter ignore the call.
void FitVideo(TChannel &ch, TRDRect rect)
{
    if (ch.Scale == nullptr)
        return;
    const int w = std::max(2, rect.Right - rect.Left), h = std::max(2, rect.Bottom - rect.Top);
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h,
                                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(ch.Scale, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// Asks without waiting. During a change the target counts, so a playbin on its way from PAUSED to
// PLAYING is reported as PLAYING.
GstState CurrentState(TChannel &ch)
{
    GstState state = GST_STATE_NULL, pending = GST_STATE_NULL;
    gst_element_get_state(ch.Playbin, &state, &pending, 0);
    return pending != GST_STATE_VOID_PENDING ? pending : state;
}

// Accepts an empty slot, so UnInitDll can pass over the whole table. The playbin must reach NULL
// before anything else is released, because its callbacks use the fields freed below.
void Free(std::unique_ptr<TChannel> &slot)
{
    TChannel *ch = slot.get();
    if (ch == nullptr)
        return;
    // NULL joins the streaming threads, so nothing calls back afterwards.
    gst_element_set_state(ch->Playbin, GST_STATE_NULL);
    if (ch->Scale)
        gst_object_unref(ch->Scale);
    gst_object_unref(ch->Playbin);
    gst_buffer_replace(&ch->LastFrame, nullptr);
    gst_caps_replace(&ch->LastCaps, nullptr);
    ch->DropComposition();
    slot.reset();
}

}  // namespace

int32_t InitDll(int32_t width, int32_t height, int32_t cropLeft, int32_t cropRight, int32_t cropTop,
                int32_t cropBottom)
{
    std::lock_guard lock(gLock);
    if (gStarted)
        return 1;
    GError *error = nullptr;
    // GStreamer is initialised once per process and UnInitDll leaves it so; a host that has
    // already done it, or a second start, passes straight through.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return 1;
    }
    gGeometry = {width, height, cropLeft, cropRight, cropTop, cropBottom};
    gStarted = true;
    return 0;
}

int32_t UnInitDll()
{
    std::lock_guard lock(gLock);
    for (auto &slot : gChannels)
        Free(slot);
    gStarted = false;
    gGeometry = {};
    return 0;
}

bool Initialised()
{
    std::lock_guard lock(gLock);
    return gStarted;
}

TVideoGeometry VideoGeometry()
{
    std::lock_guard lock(gLock);
    return gGeometry;
}

int32_t OpenChannel(int32_t channel, uintptr_t videoWindow, TRDRect rect, TRDNotifyProc notify, void *user)
{
    if (!Initialised() || channel < MinChannel || channel > MaxChannel || Find(channel) != nullptr)
        return 1;
    auto ch = std::make_unique<TChannel>();
    ch->Index = channel;
    ch->Notify = notify;
    ch->User = user;
    ch->Window = videoWindow;
    ch->Playbin = gst_element_factory_make("playbin", nullptr);
    if (ch->Playbin == nullptr)
        return RD_E_FAIL;
    // Turns the floating reference into an owned one, which Free gives back.
    gst_object_ref_sink(ch->Playbin);

    std::string videoSink = EnvSink("REPLAYDOCK_VIDEO_SINK");
    if (videoSink.empty())
        videoSink = videoWindow != 0 ? "ximagesink" : "fakesink";
    // Only these two sinks get the scaling stage and the window handle; with another sink the
    // window and rectangle have no effect.
    const bool xSink = videoSink == "ximagesink" || videoSink == "xvimagesink";
    ch->VideoBin = MakeVideoBin(*ch, videoSink, xSink);
    std::string audioSink = EnvSink("REPLAYDOCK_AUDIO_SINK");
    if (audioSink.empty())
        audioSink = "autoaudiosink";
    GError *error = nullptr;
    // Parsed as a description rather than made by element name, so the variable may also carry
    // properties, such as "fakesink sync=true".
    GstElement *audio = gst_parse_bin_from_description(audioSink.c_str(), TRUE, &error);
    g_clear_error(&error);
    if (ch->VideoBin == nullptr || audio == nullptr) {
        if (ch->VideoBin)
            gst_object_unref(ch->VideoBin);
        if (audio)
            gst_object_unref(audio);
        gst_object_unref(ch->Playbin);
        return RD_E_FAIL;
    }
    // The playbin takes ownership of both bins here, so they go when it goes.
    g_object_set(ch->Playbin, "video-sink", ch->VideoBin, "audio-sink", audio, nullptr);
    FitVideo(*ch, rect);
    GstBus *bus = gst_element_get_bus(ch->Playbin);
    // The address stays valid after the move below: moving the unique_ptr transfers ownership but
    // leaves the object where it is.
    gst_bus_set_sync_handler(bus, OnBusMessage, ch.get(), nullptr);
    gst_object_unref(bus);
    gChannels[size_t(channel)] = std::move(ch);
    return 0;
}

int32_t OpenChannelFile(int32_t channel, const char *path, int32_t mode)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || path == nullptr)
        return 1;
    // Ends the previous file's streaming threads first, so none of them can queue an event or
    // store a frame after the reset below.
    gst_element_set_state(ch->Playbin, GST_STATE_NULL);
    ch->FileOpen = false;
    {
        std::lock_guard g(ch->Lock);
        // Notifications already announced for the old file will then find an empty queue.
        ch->Events.clear();
        ch->PausePending = false;
        ch->Stopping = false;
        ch->Error = false;
        // Without this a snapshot could show the previous recording. The overlay is left alone and
        // carries over to the new file.
        gst_buffer_replace(&ch->LastFrame, nullptr);
    }
    std::error_code ec;
    // The error_code form does not throw; a directory is refused like a missing file.
    if (!std::filesystem::is_regular_file(path, ec))
        return RD_E_CANNOT_PLAY;
    gchar *uri = gst_filename_to_uri(path, nullptr);
    if (uri == nullptr)
        return RD_E_CANNOT_PLAY;
    // The value replaces the playbin's defaults as a whole: 0x13 for picture and sound, 0x11 for
    // video only, 0x12 for audio only. An unknown mode acts like RD_MODE_AV.
    unsigned flags = kFlagSoftVolume;
    if (mode != RD_MODE_AUDIO)
        flags |= kFlagVideo;
    if (mode != RD_MODE_VIDEO)
        flags |= kFlagAudio;
    g_object_set(ch->Playbin, "uri", uri, nullptr);
    g_free(uri);
    // "flags" is a flags type of playbin's own; set it through its value.
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(ch->Playbin), "flags");
    GValue flagsValue = G_VALUE_INIT;
    g_value_init(&flagsValue, spec->value_type);
    g_value_set_flags(&flagsValue, flags);
    g_object_set_property(G_OBJECT(ch->Playbin), "flags", &flagsValue);
    g_value_unset(&flagsValue);

    // Going to PAUSED makes the pipeline decode up to its first frame, which is the test of
    // whether the file can be played. The change usually goes on in the background, so the wait
    // below gives the real answer and can hold the caller for up to 10 seconds.
    const GstStateChangeReturn r = gst_element_set_state(ch->Playbin, GST_STATE_PAUSED);
    GstState state = GST_STATE_NULL;
    const GstStateChangeReturn done =
        r == GST_STATE_CHANGE_FAILURE ? r
                                      : gst_element_get_state(ch->Playbin, &state, nullptr, kPrerollTimeout);
    bool error;
    {
        std::lock_guard g(ch->Lock);
        error = ch->Error;
    }
    // ASYNC here means the wait ran out. The Error mark is checked as well, because an error can
    // be posted without the state change itself failing.
    if (done == GST_STATE_CHANGE_FAILURE || done == GST_STATE_CHANGE_ASYNC || error ||
        state != GST_STATE_PAUSED) {
        gst_element_set_state(ch->Playbin, GST_STATE_NULL);
        return RD_E_CANNOT_PLAY;
    }
    // Set last, so the transport calls stay refused after any failed load.
    ch->FileOpen = true;
    return 0;
}

// Playback itself begins with ResumeChannel.
int32_t StartChannel(int32_t channel, TRDRect rect)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || !ch->FileOpen)
        return 1;
    FitVideo(*ch, rect);
    return 0;
}

int32_t ResumeChannel(int32_t channel)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || !ch->FileOpen)
        return 1;
    {
        // The marks are cleared before the state changes, so an end of stream soon after the start
        // is reported and a pause not yet reached is no longer announced. A result of 0 means the
        // change was accepted, not that it has finished.
        std::lock_guard g(ch->Lock);
        ch->Stopping = false;
        ch->PausePending = false;
    }
    return gst_element_set_state(ch->Playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? RD_E_FAIL : 0;
}

int32_t PauseChannel(int32_t channel)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || !ch->FileOpen)
        return 1;
    if (CurrentState(*ch) == GST_STATE_PAUSED) {
        // Already paused: no state change will announce it.
        ch->Queue(RD_EC_PAUSED);
        return 0;
    }
    {
        // Must come before the state change, which may complete inside the call; the handler would
        // then find no pause pending and the event would be lost.
        std::lock_guard g(ch->Lock);
        ch->PausePending = true;
    }
    return gst_element_set_state(ch->Playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ? RD_E_FAIL : 0;
}

// Goes to PAUSED rather than NULL, so the file stays loaded and ResumeChannel can play it again
// from the start.
int32_t StopChannel(int32_t channel)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || !ch->FileOpen)
        return 1;
    {
        // Marked before the pipeline is touched, so an end of stream that arrives during the stop
        // is swallowed. With no pause pending, reaching PAUSED raises no event either.
        std::lock_guard g(ch->Lock);
        ch->Stopping = true;
        ch->PausePending = false;
    }
    if (gst_element_set_state(ch->Playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return RD_E_FAIL;
    // The seek should meet a settled pipeline. This wait and the one after the seek can each last
    // up to 10 seconds.
    gst_element_get_state(ch->Playbin, nullptr, nullptr, kPrerollTimeout);
    gst_element_seek_simple(ch->Playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH), 0);
    // The rewind prerolls again: a position read right after a stop must
    // find it done, not in the middle of the flush.
    gst_element_get_state(ch->Playbin, nullptr, nullptr, kPrerollTimeout);
    return 0;
}

int32_t CloseChannel(int32_t channel)
{
    if (Find(channel) == nullptr)
        return 1;
    Free(gChannels[size_t(channel)]);
    return 0;
}

// Works without a file too: the size stays in the filter and applies to the next one loaded.
int32_t UpdateChannelVideo(int32_t channel, TRDRect rect)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr)
        return 1;
    FitVideo(*ch, rect);
    return 0;
}

int32_t SetChannelVolume(int32_t channel, int32_t volume)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr)
        return 1;
    if (volume > 0 || volume < -10000)
        return RD_E_FAIL;
    // The playbin takes a linear factor, and hundredths of a decibel divided by 2000 give its
    // power of ten: -500 becomes 10^-0.25, about 0.562. The lowest value would still leave
    // 0.00001, so it is set to true zero.
    const double linear = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    g_object_set(ch->Playbin, "volume", linear, nullptr);
    return 0;
}

int32_t GetChannelVolume(int32_t channel, int32_t *volume)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || volume == nullptr)
        return 1;
    // The inverse of SetChannelVolume: 0.562 gives about -500 again, rounded to hide
    // floating-point loss. Factors up to 0.00001 answer -10000, which also keeps zero away from
    // the logarithm.
    double linear = 1.0;
    g_object_get(ch->Playbin, "volume", &linear, nullptr);
    *volume = linear <= 0.00001 ? -10000 : int32_t(std::lround(2000.0 * std::log10(linear)));
    return 0;
}

int32_t SetPosition(int32_t channel, int64_t position)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || !ch->FileOpen)
        return 1;
    // Units of 100 ns become nanoseconds: 150000000 (15 seconds) gives 15000000000. A negative
    // position means the start.
    const gint64 ns = std::max<int64_t>(0, position) * 100;
    // ACCURATE lands on the requested time instead of a nearby key frame, at the cost of decoding
    // up to it.
    if (!gst_element_seek_simple(ch->Playbin, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ns))
        return RD_E_FAIL;
    // A flushing seek prerolls again; the position reads once it has.
    gst_element_get_state(ch->Playbin, nullptr, nullptr, 2 * GST_SECOND);
    return 0;
}

int32_t GetPosition(int32_t channel, int64_t *position)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || position == nullptr || !ch->FileOpen)
        return 1;
    // Once past the checks the result starts at 0, so a failed query leaves 0 with the caller; a
    // refusal with 1 leaves the variable untouched.
    gint64 ns = 0;
    *position = 0;
    if (!gst_element_query_position(ch->Playbin, GST_FORMAT_TIME, &ns) || ns < 0)
        return RD_E_FAIL;
    *position = ns / 100;
    return 0;
}

int32_t GetEndPosition(int32_t channel, int64_t *length)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || length == nullptr || !ch->FileOpen)
        return 1;
    // Handled like the position: 0 stays when the length cannot be told, and the division drops
    // what is below 100 ns.
    gint64 ns = 0;
    *length = 0;
    if (!gst_element_query_duration(ch->Playbin, GST_FORMAT_TIME, &ns) || ns < 0)
        return RD_E_FAIL;
    *length = ns / 100;
    return 0;
}

int32_t CaptureChannel(int32_t channel, const char *path)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr || path == nullptr || !ch->FileOpen)
        return 1;
    GstSample *sample = nullptr;
    {
        std::lock_guard g(ch->Lock);
        // The usual case for a recording opened as audio only, which sends no frame through the
        // probe.
        if (ch->LastFrame == nullptr || ch->LastCaps == nullptr)
            return RD_E_FAIL;
        // The sample holds its own references, so the slow conversion below runs without Lock
        // while the streaming thread goes on replacing the kept frame.
        sample = gst_sample_new(ch->LastFrame, ch->LastCaps, nullptr, nullptr);
    }
    // Only the format is asked for, so the picture keeps its cropped size, without overlay or
    // window scaling.
    GstCaps *want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    GError *error = nullptr;
    GstSample *bgra = gst_video_convert_sample(sample, want, 5 * GST_SECOND, &error);
    gst_caps_unref(want);
    gst_sample_unref(sample);
    g_clear_error(&error);
    if (bgra == nullptr)
        return RD_E_FAIL;
    int32_t result = RD_E_FAIL;
    GstVideoInfo info;
    GstMapInfo map;
    GstBuffer *buf = gst_sample_get_buffer(bgra);
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(bgra)) &&
        gst_buffer_map(buf, &map, GST_MAP_READ)) {
        if (WriteBmp32(path, map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                       GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)) == 0)
            result = 0;
        gst_buffer_unmap(buf, &map);
    }
    gst_sample_unref(bgra);
    return result;
}

int32_t SetAlphaBitmap(int32_t channel, const TRDOverlay *overlay)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr)
        return 1;
    if (overlay == nullptr || overlay->Pixels == nullptr || overlay->Width <= 0 || overlay->Height <= 0 ||
        overlay->Stride < overlay->Width * 4)
        return RD_E_FAIL;
    // Copied row by row to drop padding: 100 pixels with a stride of 512 take 400 bytes from each
    // row. This happens before Lock is taken, so a large picture does not hold up the drawing
    // thread.
    std::vector<uint8_t> pixels(size_t(overlay->Width) * size_t(overlay->Height) * 4);
    for (int y = 0; y < overlay->Height; ++y)
        std::copy_n(overlay->Pixels + size_t(y) * size_t(overlay->Stride), size_t(overlay->Width) * 4,
                    pixels.begin() + ptrdiff_t(size_t(y) * size_t(overlay->Width) * 4));
    std::lock_guard g(ch->Lock);
    ch->OverlayPixels = std::move(pixels);
    ch->OverlayWidth = overlay->Width;
    ch->OverlayHeight = overlay->Height;
    ch->OverlayAlpha = std::clamp(overlay->Alpha, 0.0f, 1.0f);
    // The cached composition still shows the old picture and alpha; the next frame drawn builds a
    // new one.
    ch->DropComposition();
    return 0;
}

int32_t ClearAlphaBitmap(int32_t channel)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr)
        return 1;
    std::lock_guard g(ch->Lock);
    // An empty pixel vector is the sign for "no overlay" in OnDrawOverlay. A frame already being
    // drawn keeps its own reference to the composition.
    ch->OverlayPixels.clear();
    ch->DropComposition();
    return 0;
}

// One call may answer several notifications: after three events the first drain can hand over all
// three, and the two later ones return 0. A null proc discards the events but still counts them.
int32_t HandleGraphEvent(int32_t channel, TRDEventProc proc, void *user)
{
    TChannel *ch = Find(channel);
    if (ch == nullptr)
        return -1;
    std::deque<int32_t> events;
    {
        std::lock_guard g(ch->Lock);
        // The queue is taken whole and delivered without Lock, so proc may call back into the
        // library and streaming threads can keep queuing for the next drain.
        events.swap(ch->Events);
    }
    for (int32_t code : events)
        if (proc)
            proc(code, 0, 0, user);
    return int32_t(events.size());
}

}  // namespace Replaydock

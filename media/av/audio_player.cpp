/*
 * Plays the blocks of a TAudioProcessor through a GStreamer pipeline and collects what the
 * pipeline reports. Build makes the graph; Run sets it playing and starts a thread on FeedLoop,
 * which moves blocks from WaitBlock into appsrc until the processor stops, then ends the stream.
 * The end of stream or an error comes back through OnBusMessage on a GStreamer thread, which
 * queues an event and releases a waiting Stop. FEventLock guards that exchange. A Run that follows
 * a Stop needs the processor Reset in between, because Stop leaves it refusing packets.
 */
#include "audio_player.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxQueuedEvents = 64;

GstCaps *PcmCaps()
{
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                               kAudioRate, "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved",
                               nullptr);
}

// Adds the configured sink (one element or wavenc ! filesink) to bin and
// answers the element the volume links to, or null.
GstElement *AddSink(GstElement *bin)
{
    const char *env = std::getenv(kAudioSinkEnv);
    const std::string spec = env ? env : "";
    if (spec == "fake") {
        GstElement *s = gst_element_factory_make("fakesink", "sink");
        if (!s)
            return nullptr;
        // Without sync the sink takes buffers as they come instead of by the clock, and without
        // async its state change does not wait for a first buffer.
        g_object_set(s, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(bin), s);
        return s;
    }
    if (spec.rfind("wav:", 0) == 0) {
        GstElement *enc = gst_element_factory_make("wavenc", "wavenc");
        GstElement *file = gst_element_factory_make("filesink", "sink");
        if (!enc || !file) {
            if (enc)
                gst_object_unref(enc);
            if (file)
                gst_object_unref(file);
            return nullptr;
        }
        g_object_set(file, "location", spec.c_str() + 4, "async", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(bin), enc, file, nullptr);
        if (!gst_element_link(enc, file))
            return nullptr;
        return enc;
    }
    GstElement *s = gst_element_factory_make(spec.empty() ? "autoaudiosink" : spec.c_str(), "sink");
    if (!s)
        return nullptr;
    gst_bin_add(GST_BIN(bin), s);
    return s;
}

int32_t RunResult(GstStateChangeReturn r)
{
    switch (r) {
    case GST_STATE_CHANGE_FAILURE:
        return kMediaFail;
    case GST_STATE_CHANGE_ASYNC:
        return kMediaFalse;
    default:
        return kMediaOk;
    }
}

}  // namespace

TAudioPlayer::TAudioPlayer(TAudioProcessor &processor) : FProcessor(processor) {}

TAudioPlayer::~TAudioPlayer()
{
    Release();
}

// Hundredths of a decibel become an amplitude factor, 20 dB for each factor of ten: -500 gives
// 10^-0.25, about 0.562. The lowest setting is true silence, not the 0.00001 the formula would
// give.
double TAudioPlayer::CentiDbToGain(int32_t centiDb)
{
    if (centiDb <= kMinVolume)
        return 0.0;
    if (centiDb > kMaxVolume)
        centiDb = kMaxVolume;
    return std::pow(10.0, centiDb / 2000.0);
}

int32_t TAudioPlayer::GainToCentiDb(double gain)
{
    if (!(gain > 0.0))
        return kMinVolume;
    // Rounding undoes the small error of the trip through a gain, so -500 set is -500 read; a gain
    // of 0.5 gives -602.
    const double v = std::round(2000.0 * std::log10(gain));
    if (v <= kMinVolume)
        return kMinVolume;
    if (v >= kMaxVolume)
        return kMaxVolume;
    return static_cast<int32_t>(v);
}

// Release runs first, so Build may be called in any state. The members are set only once the
// elements are linked, so a failure further on leaves the state at not built.
int32_t TAudioPlayer::Build()
{
    Release();
    if (!MediaGstInit())
        return kMediaFail;
    GstElement *pipe = gst_pipeline_new("received-audio");
    GstElement *src = gst_element_factory_make("appsrc", "src");
    GstElement *conv = gst_element_factory_make("audioconvert", "conv");
    GstElement *res = gst_element_factory_make("audioresample", "resample");
    GstElement *vol = gst_element_factory_make("volume", "volume");
    // Until they are added to the pipeline the elements have no owner, so each one that was made
    // is released here by hand.
    if (!pipe || !src || !conv || !res || !vol) {
        for (GstElement *e : {pipe, src, conv, res, vol})
            if (e)
                gst_object_unref(e);
        return kMediaFail;
    }
    GstCaps *caps = PcmCaps();
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE,
                 "max-bytes", static_cast<guint64>(TAudioProcessor::kBlocks * kAudioBlockBytes), nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipe), src, conv, res, vol, nullptr);
    GstElement *sink = AddSink(pipe);
    if (!sink || !gst_element_link_many(src, conv, res, vol, sink, nullptr)) {
        gst_object_unref(pipe);
        return kMediaFail;
    }
    // FSource and FVolumeElement are borrowed: the pipeline owns them, so they are valid only as
    // long as it lives.
    FPipeline = pipe;
    FSource = src;
    FVolumeElement = vol;
    // Read back before the first run, the volume is the one that will play.
    g_object_set(vol, "volume", CentiDbToGain(FVolume), nullptr);
    {
        std::lock_guard g(FEventLock);
        FEvents.clear();
        FEos = false;
    }
    GstBus *bus = gst_element_get_bus(pipe);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *b, GstMessage *m, gpointer self) -> GstBusSyncReply {
            return static_cast<GstBusSyncReply>(OnBusMessage(b, m, self));
        },
        this, nullptr);
    gst_object_unref(bus);
    FState = kStateStopped;
    return kMediaOk;
}

int TAudioPlayer::OnBusMessage(GstBus *, GstMessage *msg, void *selfPtr)
{
    auto *self = static_cast<TAudioPlayer *>(selfPtr);
    TEvent ev{0, 0, 0};
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_EOS:
        ev = {kMediaEventComplete, 0, 0};
        break;
    case GST_MESSAGE_ERROR:
        ev = {kMediaEventErrorAbort, kMediaFail, 0};
        break;
    default:
        // GST_BUS_DROP leaves the reference to the handler, so both paths unref the message, and
        // nothing piles up on the bus.
        gst_message_unref(msg);
        return GST_BUS_DROP;
    }
    gst_message_unref(msg);
    std::function<void()> notify;
    {
        std::lock_guard g(self->FEventLock);
        // With 64 events waiting the oldest gives way, so the queue stays bounded when nobody
        // drains it and the latest event is kept.
        if (self->FEvents.size() >= kMaxQueuedEvents)
            self->FEvents.pop_front();
        self->FEvents.push_back(ev);
        // An error ends the stream as far as a waiting Stop is concerned.
        self->FEos = true;
        // Copied under the lock but called after it is released, so the callback may call
        // DrainEvents or SetEventNotify, which take the same lock.
        notify = self->FNotify;
    }
    self->FEventCond.notify_all();
    if (notify)
        notify();
    return GST_BUS_DROP;
}

void TAudioPlayer::SetEventNotify(std::function<void()> notify)
{
    std::lock_guard g(FEventLock);
    FNotify = std::move(notify);
}

int32_t TAudioPlayer::DrainEvents(const std::function<void(int32_t, int32_t, int32_t)> &cb)
{
    if (!cb)
        return kMediaPointer;
    if (!FPipeline)
        return kMediaUnexpected;
    // Taken out in one swap so that cb runs without the lock; events that arrive meanwhile wait
    // for the next call.
    std::deque<TEvent> events;
    {
        std::lock_guard g(FEventLock);
        events.swap(FEvents);
    }
    for (const TEvent &e : events)
        cb(e.Code, e.P1, e.P2);
    return kMediaOk;
}

void TAudioPlayer::FeedLoop()
{
    TAudioProcessor::TPlayed block;
    while (FProcessor.WaitBlock(block)) {
        FTick = MediaTickMs();
        FLevel = block.Level;
        // The samples are copied because block is reused on the next turn; the push takes over the
        // buffer, even when it fails.
        GstBuffer *buf = gst_buffer_new_memdup(block.Samples, block.Bytes);
        if (gst_app_src_push_buffer(GST_APP_SRC(FSource), buf) != GST_FLOW_OK)
            break;
    }
    // Reached both when the processor stops and when a push is refused; Stop waits for the message
    // this brings from the sink.
    gst_app_src_end_of_stream(GST_APP_SRC(FSource));
}

int32_t TAudioPlayer::Run()
{
    if (FState != kStateStopped || !FPipeline)
        return -1;
    {
        std::lock_guard g(FEventLock);
        // Must be cleared before the graph can play: a flag left from the last run would make Stop
        // skip its wait and cut the stream short.
        FEos = false;
    }
    const int32_t r = RunResult(gst_element_set_state(FPipeline, GST_STATE_PLAYING));
    if (r < 0) {
        gst_element_set_state(FPipeline, GST_STATE_NULL);
        return r;
    }
    g_object_set(FVolumeElement, "volume", CentiDbToGain(FVolume), nullptr);
    FTick = MediaTickMs();
    // FFeed is empty here, as Stop joined the last thread; assigning over a joinable thread would
    // terminate the program.
    FFeed = std::thread([this] { FeedLoop(); });
    FState = kStateRunning;
    return r;
}

int32_t TAudioPlayer::Stop()
{
    if (FState != kStateRunning || !FPipeline)
        return kMediaOk;
    // The order matters: stopping the processor makes WaitBlock answer false, FeedLoop then ends
    // the stream and returns, and only after the join is the pipeline taken down that the thread
    // pushes into.
    FProcessor.Stop();
    if (FFeed.joinable())
        FFeed.join();
    // Let the end of stream reach the sink, so a file sink finishes its
    // header; an audio sink plays out what it holds. Bounded: a sink that
    // never answers must not hang the host.
    {
        std::unique_lock g(FEventLock);
        FEventCond.wait_for(g, std::chrono::seconds(2), [this] { return FEos; });
    }
    const GstStateChangeReturn r = gst_element_set_state(FPipeline, GST_STATE_NULL);
    FState = kStateStopped;
    return r == GST_STATE_CHANGE_FAILURE ? kMediaFail : kMediaOk;
}

void TAudioPlayer::Release()
{
    if (FState == kStateRunning)
        Stop();
    MediaReleasePipeline(FPipeline);
    FSource = nullptr;
    FVolumeElement = nullptr;
    FState = kStateNotBuilt;
}

// The value is kept even when no graph exists; Build and Run apply it later.
int32_t TAudioPlayer::SetVolume(int32_t centiDb)
{
    if (centiDb < kMinVolume)
        centiDb = kMinVolume;
    if (centiDb > kMaxVolume)
        centiDb = kMaxVolume;
    FVolume = centiDb;
    if (FVolumeElement)
        g_object_set(FVolumeElement, "volume", CentiDbToGain(centiDb), nullptr);
    return kMediaOk;
}

int32_t TAudioPlayer::GetVolume() const
{
    if (!FVolumeElement)
        return -1;
    gdouble gain = 0;
    g_object_get(FVolumeElement, "volume", &gain, nullptr);
    return GainToCentiDb(gain);
}

TMediaCheck TAudioPlayer::Check()
{
    TMediaCheck c;
    if (!MediaCheckGst(c))
        return c;
    static const TGstFactoryNeed needs[] = {
        {"appsrc", "gstreamer1.0-plugins-base"},
        {"audioconvert", "gstreamer1.0-plugins-base"},
        {"audioresample", "gstreamer1.0-plugins-base"},
        {"volume", "gstreamer1.0-plugins-base"},
    };
    if (!MediaCheckFactories(needs, std::size(needs), c))
        return c;
    const char *env = std::getenv(kAudioSinkEnv);
    const std::string spec = env ? env : "";
    if (spec == "fake" || spec.rfind("wav:", 0) == 0) {
        static const TGstFactoryNeed test[] = {{"fakesink", "libgstreamer1.0-0"},
                                               {"wavenc", "gstreamer1.0-plugins-good"},
                                               {"filesink", "libgstreamer1.0-0"}};
        c.Ok = MediaCheckFactories(test, std::size(test), c);
        return c;
    }
    if (spec.empty()) {
        static const TGstFactoryNeed autoNeed[] = {{"autoaudiosink", "gstreamer1.0-plugins-good"}};
        if (!MediaCheckFactories(autoNeed, 1, c))
            return c;
        // autoaudiosink can exist with no real output behind it, so at least one of these two is
        // required.
        if (!MediaAnyFactory({"pulsesink", "alsasink"})) {
            c.MissingPackage = "gstreamer1.0-alsa";
            c.Detail = "no audio output element; install gstreamer1.0-alsa";
            return c;
        }
    }
    // The sink must open an output: the automatic sink tries each candidate
    // when it goes to READY.
    GstElement *sink = gst_element_factory_make(spec.empty() ? "autoaudiosink" : spec.c_str(), nullptr);
    if (!sink) {
        c.Detail = "audio sink \"" + spec + "\" cannot be created";
        return c;
    }
    gst_object_ref_sink(sink);
    const bool ready = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    // An element must be in NULL before its last reference goes, even after a failed change.
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    c.Ok = ready;
    if (!ready)
        c.Detail = "no audio output device answers";
    return c;
}

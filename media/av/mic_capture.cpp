/*
 * Captures audio through one GStreamer pipeline, cuts it into fixed blocks and sends each whole
 * block as a mu-law packet over UDP to the registered destinations. The appsink callback runs on
 * the pipeline's streaming thread and passes its bytes to Feed, which hands finished blocks on to
 * be queued, recorded and metered. A second thread drains the packet queue, so network sends are
 * not made by the capture code itself. Starting the first channel builds the graph on demand, and
 * removing the last destination stops it but leaves it built for the next start. Code that stops
 * the pipeline must not hold the capture lock, because the streaming thread needs that lock to
 * finish.
 */
#include "mic_capture.h"

#include "avi_writer.h"
#include "g711.h"
#include "medialog.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- sender

namespace {
// Room for a burst of packets to every destination.
constexpr int kSendBufferBytes = 131072;
}  // namespace

TMicSender::~TMicSender()
{
    // A std::thread destroyed while still joinable ends the process, so the send thread is joined
    // here first.
    Shutdown();
}

// FDests is left untouched here and in Shutdown, because TMicManager::Start adds its destination
// before the graph and this sender are started. Each failing return leaves FRunning false, so
// QueueBlock turns blocks away.
bool TMicSender::Start(uint32_t localIp)
{
    // The old thread must be gone before the slots, the sequence and the socket it uses are
    // replaced.
    Shutdown();
    {
        std::lock_guard g(FLock);
        FSequence = 1;
        FSlots.Reset();
        FStop = false;
    }
    FSem.Drain();
    // Not this machine's address: the system picks the source.
    FSocket = BindUdp(localIp, 0, true);
    if (!FSocket)
        return false;
    const int buf = kSendBufferBytes;
    if (::setsockopt(FSocket.Get(), SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf) != 0) {
        FSocket.Reset();
        return false;
    }
    // std::thread reports a failed creation by throwing; it becomes a plain false here, with the
    // socket closed again.
    try {
        FThread = std::thread([this] { SendLoop(); });
    } catch (const std::exception &e) {
        MW_WARNING("the microphone send thread cannot start: %s", e.what());
        FSocket.Reset();
        return false;
    }
    // Set last, so QueueBlock takes no slot until a thread exists to empty the queue.
    FRunning = true;
    return true;
}

// The stop flag is set before the semaphore is released, so the woken thread is sure to see it.
// The socket is closed only after the join because the thread sends through it. Packets still
// queued are not sent, and the next Start resets the slots. A second call finds nothing to join.
void TMicSender::Shutdown()
{
    if (FThread.joinable()) {
        {
            std::lock_guard g(FLock);
            FStop = true;
        }
        FSem.Release();
        FThread.join();
    }
    FSocket.Reset();
    FRunning = false;
}

void TMicSender::AddDest(int channel, uint32_t ip, uint16_t port)
{
    std::lock_guard g(FLock);
    for (TMicDest &d : FDests) {
        if (d.Channel == channel) {
            d.Ip = ip;
            d.Port = port;
            return;
        }
    }
    FDests.push_back({channel, ip, port});
}

// The send loop holds the same lock while it sends, so once this returns no further packet goes to
// the removed address. A channel without a destination changes nothing and still gets the count,
// which TMicManager::Stop uses to decide whether to stop capturing.
int TMicSender::RemoveDest(int channel)
{
    std::lock_guard g(FLock);
    std::erase_if(FDests, [channel](const TMicDest &d) { return d.Channel == channel; });
    return static_cast<int>(FDests.size());
}

int TMicSender::DestCount() const
{
    std::lock_guard g(FLock);
    return static_cast<int>(FDests.size());
}

// Answers a copy made under the lock, so the caller can walk it while destinations change.
std::vector<TMicDest> TMicSender::Dests() const
{
    std::lock_guard g(FLock);
    return FDests;
}

// Builds the packet in place in a free slot. The answer is also 0 while the sender is not running;
// 0 is never a real sequence, since the counter wraps past it. A refused block uses up no number,
// so the sequence shows no gap for it.
uint16_t TMicSender::QueueBlock(const int16_t *samples)
{
    uint16_t seq = 0;
    {
        std::lock_guard g(FLock);
        const int idx = FRunning ? FSlots.TakeFree() : -1;
        if (idx < 0)
            return 0;
        TNode &n = FNodes[idx];
        seq = static_cast<uint16_t>(FSequence);
        n.Sequence = seq;
        n.Length = kAudioPacketBytes;
        // The number after 65534 is 65535, and the one after that is 1.
        FSequence = FSequence >= 65535 ? 1 : FSequence + 1;
        MediaPacketHeader h;
        h.type = 1;
        h.sequence = seq;
        h.time = MediaTickMs();
        // Mu-law takes one byte per sample, so 64 is both the sample count and the payload size in
        // bytes.
        h.total = kAudioBlockSamples;
        h.fragmentCount = 1;
        h.fragmentIndex = 1;
        h.fragmentSize = kAudioBlockSamples;
        h.fragmentStride = kStride;
        WriteMediaHeader(h, n.Bytes);
        MuLawEncodeBlock(samples, n.Bytes + kMediaHeaderSize, kAudioBlockSamples);
        FSlots.Push(idx);
    }
    // Released after the lock is dropped, so the woken send thread does not run straight into a
    // lock still held here.
    FSem.Release();
    return seq;
}

// The lock is held through the whole drain, so the destination list cannot change in the middle of
// a packet. In exchange, QueueBlock, AddDest and RemoveDest wait until the queue is empty.
void TMicSender::SendLoop()
{
    for (;;) {
        FSem.Acquire();
        std::lock_guard g(FLock);
        // Tested before the queue is touched, so a stop is not delayed by waiting packets.
        if (FStop)
            return;
        // Every wake-up is one packet; several may wait when the semaphore
        // lost releases at its maximum, so send all that are queued.
        for (int idx = FSlots.Pop(); idx >= 0; idx = FSlots.Pop()) {
            const TNode &n = FNodes[idx];
            // The result is ignored so that one unreachable destination does not keep the packet
            // from the others.
            for (const TMicDest &d : FDests)
                (void)SendUdp(FSocket.Get(), d.Ip, d.Port, n.Bytes, n.Length);
            // The slot goes back only after the last destination, because QueueBlock may overwrite
            // its bytes as soon as it is free.
            FSlots.GiveFree(idx);
        }
    }
}

// ---------------------------------------------------------------- graph

namespace {

struct TSourceChoice {
    enum { Device, Wav, Tone, Element, None } Kind = Device;
    std::string Arg;
};

// An unset or empty variable selects the device monitor. Text that matches no known form is taken
// as an element name, so "wav" without the colon ends up there too.
TSourceChoice SourceChoice()
{
    const char *env = std::getenv(kMicSourceEnv);
    TSourceChoice c;
    if (!env || !*env)
        return c;
    const std::string v = env;
    if (v == "none") {
        c.Kind = TSourceChoice::None;
    } else if (v.rfind("wav:", 0) == 0) {
        c.Kind = TSourceChoice::Wav;
        c.Arg = v.substr(4);
    } else if (v == "tone" || v.rfind("tone:", 0) == 0) {
        c.Kind = TSourceChoice::Tone;
        // "tone:440" gives "440", while "tone" and "tone:" are at most 5 characters long and give
        // 1000 Hz.
        c.Arg = v.size() > 5 ? v.substr(5) : "1000";
    } else {
        c.Kind = TSourceChoice::Element;
        c.Arg = v;
    }
    return c;
}

// A monitor of an output (the sound server's loop-back) is not a microphone.
bool IsOutputMonitor(GstDevice *dev)
{
    // The structure belongs to the caller and may be null; a device without properties counts as a
    // microphone.
    GstStructure *props = gst_device_get_properties(dev);
    bool monitor = false;
    if (props) {
        const gchar *cls = gst_structure_get_string(props, "device.class");
        monitor = cls && std::strcmp(cls, "monitor") == 0;
        gst_structure_free(props);
    }
    return monitor;
}

// The capture devices, in the monitor's order (caller frees the list).
GList *CaptureDevices()
{
    GstDeviceMonitor *mon = gst_device_monitor_new();
    gst_device_monitor_add_filter(mon, "Audio/Source", nullptr);
    // The list comes with one reference per device. The loop either drops that reference or moves
    // it into mics, so freeing this list afterwards releases only its nodes.
    GList *all = gst_device_monitor_get_devices(mon);
    gst_object_unref(mon);
    GList *mics = nullptr;
    for (GList *l = all; l; l = l->next) {
        auto *dev = GST_DEVICE(l->data);
        if (IsOutputMonitor(dev))
            gst_object_unref(dev);
        else
            mics = g_list_append(mics, dev);
    }
    g_list_free(all);
    return mics;
}

// The source part of the graph, added to bin; answers the element whose
// output feeds the converter, or null when there is no capture device.
// *paced is set for a file, which the sink then paces to real time.
GstElement *AddSource(GstElement *bin, bool *paced)
{
    *paced = false;
    const TSourceChoice c = SourceChoice();
    GstElement *src = nullptr;
    switch (c.Kind) {
    case TSourceChoice::None:
        return nullptr;
    case TSourceChoice::Wav: {
        GstElement *file = gst_element_factory_make("filesrc", "capture-file");
        GstElement *parse = gst_element_factory_make("wavparse", "capture-parse");
        // Elements not yet in a bin have no owner, so whichever one was made must be released by
        // hand. After gst_bin_add_many the bin owns both, and a failed link leaves them to the
        // caller's release of the pipeline.
        if (!file || !parse) {
            if (file)
                gst_object_unref(file);
            if (parse)
                gst_object_unref(parse);
            return nullptr;
        }
        g_object_set(file, "location", c.Arg.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(bin), file, parse, nullptr);
        if (!gst_element_link(file, parse))
            return nullptr;
        // A file runs as fast as it is read; the sink paces it to real time
        // as a microphone would deliver it.
        *paced = true;
        return parse;
    }
    case TSourceChoice::Tone:
        src = gst_element_factory_make("audiotestsrc", "capture");
        // A live test source produces samples at clock speed like a device, so the sink does not
        // have to pace it.
        if (src)
            g_object_set(src, "is-live", TRUE, "freq", std::atof(c.Arg.c_str()), nullptr);
        break;
    case TSourceChoice::Element:
        src = gst_element_factory_make(c.Arg.c_str(), "capture");
        break;
    case TSourceChoice::Device: {
        // A device that gives no element is passed over and the next one is tried. The created
        // element does not need the list, which is freed with its device references.
        GList *devs = CaptureDevices();
        for (GList *l = devs; l && !src; l = l->next)
            src = gst_device_create_element(GST_DEVICE(l->data), "capture");
        g_list_free_full(devs, gst_object_unref);
        break;
    }
    }
    if (!src)
        return nullptr;
    gst_bin_add(GST_BIN(bin), src);
    return src;
}

}  // namespace

TMicManager::TMicManager(uint32_t localIp) : FLocalIp(localIp) {}

TMicManager::~TMicManager()
{
    Shutdown();
}

// Until FPipeline is assigned, each failure releases the local pipeline itself; after that
// ReleaseGraph does it. On success the graph is built and the sender runs, but no audio flows
// until Start sets the pipeline to PLAYING.
int32_t TMicManager::Build()
{
    ReleaseGraph();
    if (!MediaGstInit())
        return kMediaFail;
    GstElement *pipe = gst_pipeline_new("microphone");
    if (!pipe)
        return kMediaFail;
    bool paced = false;
    GstElement *src = AddSource(pipe, &paced);
    if (!src) {
        gst_object_unref(pipe);
        return kMediaNoCaptureDevice;
    }
    GstElement *conv = gst_element_factory_make("audioconvert", "conv");
    GstElement *res = gst_element_factory_make("audioresample", "resample");
    GstElement *filter = gst_element_factory_make("capsfilter", "format");
    GstElement *vol = gst_element_factory_make("volume", "volume");
    GstElement *sink = gst_element_factory_make("appsink", "sender");
    // These five are not in the pipeline yet, so releasing it would not free them. The source
    // already is, and goes with it.
    if (!conv || !res || !filter || !vol || !sink) {
        for (GstElement *e : {conv, res, filter, vol, sink})
            if (e)
                gst_object_unref(e);
        gst_object_unref(pipe);
        return kMediaFail;
    }
    // The block arithmetic depends on this format: 64 mono samples of 2 bytes are 128 bytes, or 8
    // ms at 8000 Hz.
    GstCaps *caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kAudioRate,
                            "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // A live source is not synchronised, so its samples are handed on as they arrive. With drop
    // off, a full sink queue holds the stream back instead of losing audio.
    g_object_set(sink, "sync", paced ? TRUE : FALSE, "emit-signals", FALSE, "max-buffers", 64u, "drop", FALSE,
                 nullptr);
    gst_bin_add_many(GST_BIN(pipe), conv, res, filter, vol, sink, nullptr);
    if (!gst_element_link_many(conv, res, filter, vol, sink, nullptr)) {
        gst_object_unref(pipe);
        return kMediaFail;
    }
    if (!gst_element_link(src, conv)) {
        gst_object_unref(pipe);
        return kMediaFail;
    }

    // The lambdas capture nothing so that they convert to C callbacks; the manager travels as the
    // user pointer. It is a raw pointer, so the pipeline must be stopped before the manager goes
    // away.
    GstAppSinkCallbacks cb{};
    cb.eos = [](GstAppSink *, gpointer self) { static_cast<TMicManager *>(self)->Feed(nullptr, 0, true); };
    cb.new_sample = [](GstAppSink *s, gpointer self) -> GstFlowReturn {
        GstSample *sample = gst_app_sink_pull_sample(s);
        if (!sample)
            return GST_FLOW_EOS;
        GstBuffer *buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            // Feed copies the bytes it keeps, so the buffer can be unmapped right after it.
            static_cast<TMicManager *>(self)->Feed(map.data, map.size, false);
            gst_buffer_unmap(buf, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, this, nullptr);

    FPipeline = pipe;
    // A borrowed pointer: the pipeline owns the element, which is why ReleaseGraph clears this
    // together with the pipeline.
    FVolume = vol;
    if (!FSender.Start(FLocalIp)) {
        // Without a socket nothing could be sent; the graph is useless.
        ReleaseGraph();
        return kMediaFail;
    }
    FState = kStateStopped;
    return kMediaOk;
}

void TMicManager::ReleaseGraph()
{
    MediaReleasePipeline(FPipeline);
    FVolume = nullptr;
    FState = kStateNotBuilt;
}

// GStreamer buffers may have any size, so FCut carries the remainder from one call to the next. A
// first buffer of 300 bytes gives two blocks of 128 and leaves 44; the next buffer first supplies
// the missing 84.
void TMicManager::Feed(const uint8_t *data, size_t bytes, bool endOfStream)
{
    std::lock_guard g(FCaptureLock);
    while (bytes > 0) {
        size_t take = std::min(bytes, kAudioBlockBytes - FCutFill);
        std::memcpy(FCut + FCutFill, data, take);
        FCutFill += take;
        data += take;
        bytes -= take;
        if (FCutFill == kAudioBlockBytes) {
            CapturedLocked(FCut, kAudioBlockBytes);
            FCutFill = 0;
        }
    }
    if (endOfStream && FCutFill > 0) {
        CapturedLocked(FCut, FCutFill);
        FCutFill = 0;
    }
}

void TMicManager::OnCaptured(const uint8_t *data, size_t bytes)
{
    std::lock_guard g(FCaptureLock);
    CapturedLocked(data, bytes);
}

// Needs the capture lock, which keeps the recorders in the table while they are written.
// QueueBlock takes the sender's lock inside it, so the sender's lock must never be held when the
// capture lock is requested.
void TMicManager::CapturedLocked(const uint8_t *data, size_t bytes)
{
    int16_t samples[kAudioBlockSamples] = {};
    // Copying gives the encoder properly aligned 16-bit samples, and the limit keeps a longer
    // input from overrunning the array.
    std::memcpy(samples, data, std::min(bytes, kAudioBlockBytes));
    // A packet header states 64 samples, so a short tail is not sent. It is still recorded at its
    // true length, and sets the level to 0.
    const bool whole = bytes == kAudioBlockBytes;
    if (whole)
        FSender.QueueBlock(samples);
    for (TAviRecorder *rec : FRecordings)
        if (rec)
            rec->WriteAudio(TAviStream::Microphone, data, bytes);
    FLevel = whole ? AudioBlockLevel(samples, kAudioBlockBytes) : 0;
}

// The destination is added first so that the first captured block already has somewhere to go.
// Each failure below takes it out again.
int32_t TMicManager::Start(int channel, uint32_t ip, uint16_t port)
{
    FSender.AddDest(channel, ip, port);
    if (FState == kStateNotBuilt) {
        const int32_t r = Build();
        if (r < 0) {
            FSender.RemoveDest(channel);
            return r;
        }
    }
    // The stream is shared, so for a further channel adding the destination was all there was to
    // do.
    if (FState == kStateRunning)
        return kMediaOk;
    {
        std::lock_guard g(FCaptureLock);
        // Bytes left from an earlier run would otherwise be joined to the new audio in one block.
        FCutFill = 0;
    }
    const GstStateChangeReturn sr = gst_element_set_state(FPipeline, GST_STATE_PLAYING);
    if (sr == GST_STATE_CHANGE_FAILURE) {
        // Returns the elements to NULL after a partial start. The graph stays built, so the next
        // Start tries again without rebuilding it.
        gst_element_set_state(FPipeline, GST_STATE_NULL);
        FSender.RemoveDest(channel);
        return kMediaFail;
    }
    FState = kStateRunning;
    // An asynchronous change is still under way; that is told apart from a completed one but is
    // not an error.
    return sr == GST_STATE_CHANGE_ASYNC ? kMediaFalse : kMediaOk;
}

int32_t TMicManager::Stop(int channel)
{
    const int left = FSender.RemoveDest(channel);
    // Only the last channel to leave stops the capture. The sender keeps running, so the packet
    // sequence continues at the next Start instead of returning to 1.
    if (left == 0 && FState == kStateRunning) {
        // NULL, not PAUSED: the device is handed back while nobody listens.
        gst_element_set_state(FPipeline, GST_STATE_NULL);
        FState = kStateStopped;
    }
    return kMediaOk;
}

// The pipeline is stopped first so that no callback reaches the sender or the recording table
// while they are taken down. The capture lock is taken only afterwards, since a callback waiting
// for it would block the stop.
void TMicManager::Shutdown()
{
    if (FPipeline)
        gst_element_set_state(FPipeline, GST_STATE_NULL);
    FSender.Shutdown();
    ReleaseGraph();
    std::lock_guard g(FCaptureLock);
    FRecordings.fill(nullptr);
}

int32_t TMicManager::SetVolume(int level)
{
    // The range maps to a gain of 0.0 to 1.0, so 700 becomes 0.7. Without a graph the level is not
    // remembered.
    level = std::clamp(level, 0, 1000);
    if (FVolume)
        g_object_set(FVolume, "volume", level / 1000.0, nullptr);
    return kMediaOk;
}

int32_t TMicManager::GetVolume() const
{
    if (!FVolume)
        return -1;
    // For example, 0.7 as a float is about 0.69999999, which gives 699.99999; adding 0.0005 lifts
    // it over 700 before the floor.
    gdouble v = 0;
    g_object_get(FVolume, "volume", &v, nullptr);
    // The element keeps the level as a float: the epsilon keeps 0.7 from
    // reading back as 699.
    return static_cast<int32_t>(std::floor(v * 1000.0 + 5e-4));
}

void TMicManager::LinkRecording(int channel, TAviRecorder *rec)
{
    if (channel < 0 || channel >= kChannels)
        return;
    // Blocks are written under this lock, so after it has been taken here the capture thread no
    // longer uses the recorder that was replaced. The caller can then close that one.
    std::lock_guard g(FCaptureLock);
    FRecordings[channel] = rec;
}

void TMicManager::UnlinkRecording(int channel)
{
    LinkRecording(channel, nullptr);
}

// ---------------------------------------------------------------- checks

std::vector<std::string> TMicManager::CaptureDeviceNames()
{
    std::vector<std::string> names;
    if (!MediaGstInit())
        return names;
    GList *devs = CaptureDevices();
    for (GList *l = devs; l; l = l->next) {
        gchar *n = gst_device_get_display_name(GST_DEVICE(l->data));
        // A device without a name keeps an empty entry, so the count still matches the devices
        // found.
        names.emplace_back(n ? n : "");
        g_free(n);
    }
    g_list_free_full(devs, gst_object_unref);
    return names;
}

// The answer counts the names given, not those that fitted, so a null buffer can be used just to
// count. With capacity 10, "Mic" needs 3+2+1 = 6 units and leaves used at 5; "Line" would then
// need 5+4+3 = 12 and ends the list.
int TMicManager::FormatMicNames(const std::vector<std::string> &names, char16_t *buffer, size_t capacity)
{
    if (buffer && capacity > 0)
        buffer[0] = 0;
    size_t used = 0;
    bool full = false;
    for (const std::string &n : names) {
        if (!buffer || capacity == 0 || full)
            continue;
        glong len = 0;
        gunichar2 *w = g_utf8_to_utf16(n.c_str(), -1, nullptr, &len, nullptr);
        // A name that is not valid UTF-8 cannot be converted; it is left out of the text but still
        // counted.
        if (!w)
            continue;
        // Name, "@@" and the terminator must fit; once one does not, the
        // list stops so the names kept are the first ones.
        if (used + static_cast<size_t>(len) + 2 + 1 > capacity) {
            full = true;
        } else {
            std::memcpy(buffer + used, w, static_cast<size_t>(len) * sizeof(char16_t));
            used += static_cast<size_t>(len);
            buffer[used++] = u'@';
            buffer[used++] = u'@';
            // Written after each name but not counted in used, so the next name overwrites it and
            // the text is terminated at every stage.
            buffer[used] = 0;
        }
        g_free(w);
    }
    return static_cast<int>(names.size());
}

int TMicManager::GetMicCount(char16_t *buffer, size_t capacity)
{
    return FormatMicNames(CaptureDeviceNames(), buffer, capacity);
}

// Follows the same source choice as Build, but starts no capture. The elements common to all
// sources are tested first, then those of the chosen source.
TMediaCheck TMicManager::Check()
{
    TMediaCheck c;
    if (!MediaCheckGst(c))
        return c;
    static const TGstFactoryNeed needs[] = {
        {"appsink", "gstreamer1.0-plugins-base"},
        {"audioconvert", "gstreamer1.0-plugins-base"},
        {"audioresample", "gstreamer1.0-plugins-base"},
        {"volume", "gstreamer1.0-plugins-base"},
    };
    if (!MediaCheckFactories(needs, std::size(needs), c))
        return c;
    const TSourceChoice choice = SourceChoice();
    switch (choice.Kind) {
    case TSourceChoice::None:
        c.Detail = "no capture device";
        return c;
    case TSourceChoice::Wav: {
        static const TGstFactoryNeed wav[] = {{"filesrc", "libgstreamer1.0-0"},
                                              {"wavparse", "gstreamer1.0-plugins-good"}};
        c.Ok = MediaCheckFactories(wav, std::size(wav), c);
        return c;
    }
    case TSourceChoice::Tone: {
        static const TGstFactoryNeed tone[] = {{"audiotestsrc", "gstreamer1.0-plugins-base"}};
        c.Ok = MediaCheckFactories(tone, 1, c);
        return c;
    }
    case TSourceChoice::Element:
        c.Ok = MediaAnyFactory({choice.Arg.c_str()});
        if (!c.Ok)
            c.Detail = "capture element \"" + choice.Arg + "\" is missing";
        return c;
    case TSourceChoice::Device:
        break;
    }
    // Tested before the devices are listed, so a missing plugin is reported as a package to
    // install and not as an absent microphone.
    if (!MediaAnyFactory({"pulsesrc", "alsasrc"})) {
        c.MissingPackage = "gstreamer1.0-alsa";
        c.Detail = "no audio capture element; install gstreamer1.0-alsa";
        return c;
    }
    // Bound as the graph binds it: the first device that gives an element.
    GList *devs = CaptureDevices();
    for (GList *l = devs; l && !c.Ok; l = l->next) {
        GstElement *e = gst_device_create_element(GST_DEVICE(l->data), nullptr);
        if (e) {
            c.Ok = true;
            // A new element carries a floating reference; sinking it first turns that into an
            // ordinary one, which the unref then releases.
            gst_object_unref(gst_object_ref_sink(e));
        }
    }
    g_list_free_full(devs, gst_object_unref);
    if (!c.Ok)
        c.Detail = "no audio capture device";
    return c;
}

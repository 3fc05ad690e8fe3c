// The library's C interface: the channel table and every export.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "channel.h"
#include "component_checks.h"
#include "media_graph.h"
#include "media_util.h"
#include "medialog.h"
#include "mediaweave.h"

namespace {
// The host calls from one thread, but nothing stops a second one; a poster or
// event callback may call back in, hence recursive.
std::recursive_mutex gLock;
// Null before InitDll and after UnInitDll, which is how the exports tell whether the library is
// started. Guarded by gLock.
std::unique_ptr<CMediaLibrary> gLib;
// Set by a successful SetBindAddress and not cleared by UnInitDll, so the host's choice outlives a
// restart and keeps the environment variable from replacing it.
bool gBindAddressSet = false;
// One per thread: GetMissingPackage must be called on the thread that ran the check.
thread_local std::string tMissingPackage;

// Call with gLock held. A library not started, an index out of range and a closed channel all give
// null, so callers cannot tell them apart.
CChannel *Find(uint32_t index)
{
    if (!gLib || index >= uint32_t(kChannelCount))
        return nullptr;
    return gLib->channels[index].get();
}

void CopyAddress(char (&dst)[20], const char *src)
{
    std::memset(dst, 0, sizeof dst);
    std::strncpy(dst, src, sizeof dst - 1);
}

bool ValidAddress(const char *text)
{
    in_addr a{};
    return ParseAddressText(text, a);
}

// Leaves the package name for GetMissingPackage; a check that passes clears the name an earlier
// one left.
uint8_t Check(const std::vector<TElementNeed> &needs)
{
    const char *missing = FirstMissingPackage(needs, &ElementInRegistry);
    tMissingPackage = missing ? missing : "";
    return missing == nullptr ? 1 : 0;
}

uint8_t Check(const TMediaCheck &c)
{
    tMissingPackage = c.Ok ? "" : c.MissingPackage;
    if (!c.Ok && !c.Detail.empty())
        MW_WARNING("%s", c.Detail.c_str());
    return c.Ok ? 1 : 0;
}

// Host byte order, as the microphone sender keeps addresses.
uint32_t HostOrderAddress(const char *text)
{
    in_addr a{};
    // Text that does not parse gives 0, the same value as 0.0.0.0.
    return ParseAddressText(text, a) ? ntohl(a.s_addr) : 0;
}

// May be called for a channel whose microphone was not started; before the shared manager exists,
// only the flag is cleared.
void StopMic(CMediaLibrary &lib, CChannel &ch)
{
    if (lib.mic)
        lib.mic->RemoveChannel(ch.index);
    ch.micRunning = false;
}
// A channel's export under the library's lock: `missing` when the library
// has no such channel, else what f (given the channel, never null) returns.
template <class F>
int32_t OnChannel(uint32_t index, int32_t missing, F &&f)
{
    // Held until f returns, so f may use gLib and the channel throughout, and exports on other
    // threads that take the lock wait.
    std::lock_guard<std::recursive_mutex> g(gLock);
    CChannel *ch = Find(index);
    if (ch == nullptr)
        return missing;
    return f(ch);
}

// Runs f on a channel's renderer: -1 without the channel, 1 without a video graph or renderer,
// else the result of f. Unlike WithBuiltRenderer it does not ask whether the graph was built.
template <class F>
int32_t WithRenderer(uint32_t index, F &&f)
{
    return OnChannel(index, -1, [&](CChannel *ch) -> int32_t {
        if (!ch->videoGraph || ch->videoGraph->Renderer() == nullptr)
            return 1;
        return f(*ch->videoGraph->Renderer());
    });
}
// The renderer of a channel's built video graph: 1 without the channel or
// its video graph, 0 while the graph has no renderer yet.
template <class F>
int32_t WithBuiltRenderer(uint32_t index, F &&f)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        if (!ch->videoGraph)
            return 1;
        // A graph stays with its channel even when its build failed, so its presence alone is not
        // enough. A 0 from here does not prove that f ran.
        CVideoGraph *graph = ch->videoGraph.get();
        if (graph->Renderer() == nullptr || graph->state == CMediaGraph::kNotBuilt)
            return 0;
        return f(ch, *graph->Renderer());
    });
}
}  // namespace

void EndRecording(CMediaLibrary &lib, CChannel &ch)
{
    if (!ch.recording)
        return;
    // Every feeder lets go (each under its own lock) before the file closes,
    // so no write reaches a closed recording.
    if (ch.audioProcessor)
        ch.audioProcessor->audio.UnlinkRecording();
    if (ch.videoProcessor)
        ch.videoProcessor->UnlinkRecording();
    if (lib.mic)
        lib.mic->UnlinkRecording(ch.index);
    ch.recording->avi.Close();
    // The feeders were given plain pointers into this object, so it may be freed only after the
    // unlinking above.
    ch.recording.reset();
}

// Takes a channel apart from the inflow onwards: receivers, processors, graphs, recording,
// microphone. The graphs were built on the two processors, so those are freed last. An empty slot
// is left as it is, which lets UnInitDll pass every slot.
void DestroyChannel(CMediaLibrary &lib, std::unique_ptr<CChannel> &slot)
{
    CChannel *ch = slot.get();
    if (ch == nullptr)
        return;
    lib.videoReceiver.Unregister(ch->index);
    if (ch->videoProcessor)
        ch->videoProcessor->Stop();
    lib.audioReceiver.Unregister(ch->index);
    if (ch->audioProcessor)
        ch->audioProcessor->audio.Stop();
    if (ch->videoGraph) {
        // The state changes only when the stop succeeded; the graph is released either way.
        if (ch->videoGraph->state == CMediaGraph::kRunning && ch->videoGraph->StopGraph() >= 0)
            ch->videoGraph->state = CMediaGraph::kStopped;
        ch->videoGraph->Release();
        ch->videoGraph.reset();
    }
    if (ch->audioGraph) {
        ch->audioGraph->Stop();
        ch->audioGraph->Release();
        ch->audioGraph.reset();
    }
    // Must come before the processors are freed, because it unlinks the recording from them.
    EndRecording(lib, *ch);
    // The channel's peer leaves the microphone's destinations with it, even
    // when the host did not stop the microphone first.
    StopMic(lib, *ch);
    ch->videoProcessor.reset();
    ch->audioProcessor.reset();
    slot.reset();
}

extern "C" {

// Returns 1 when already started and leaves the running ports and geometry alone. The two unnamed
// parameters are ignored.
MW_API int32_t InitDll(int32_t video_port, int32_t audio_port, int32_t, int32_t, int32_t width,
                       int32_t height, int32_t crop_left, int32_t crop_right, int32_t crop_top,
                       int32_t crop_bottom)
{
    std::lock_guard<std::recursive_mutex> g(gLock);
    if (gLib)
        return 1;
    EnsureGstreamer();
    // The environment variable counts only while the host has not chosen an address itself; text
    // that does not parse is passed over.
    if (!gBindAddressSet) {
        in_addr a{};
        if (ParseAddressText(std::getenv("MEDIAWEAVE_BIND_ADDRESS"), a))
            SetMediaBindAddress(a);
    }
    gLib = std::make_unique<CMediaLibrary>(uint16_t(video_port), uint16_t(audio_port));
    TVideoGeometry &geo = gLib->geometry;
    // A size of 0 or less falls back to 720 x 576, and a negative crop to 0.
    geo.width = width > 0 ? width : 720;
    geo.height = height > 0 ? height : 576;
    geo.cropLeft = crop_left > 0 ? crop_left : 0;
    geo.cropRight = crop_right > 0 ? crop_right : 0;
    geo.cropTop = crop_top > 0 ? crop_top : 0;
    geo.cropBottom = crop_bottom > 0 ? crop_bottom : 0;
    // When the crops leave fewer than 2 pixels in either direction, all four are dropped, not just
    // the pair at fault.
    if (geo.CroppedWidth() < 2 || geo.CroppedHeight() < 2)
        geo.cropLeft = geo.cropRight = geo.cropTop = geo.cropBottom = 0;
    // A port that another program holds leaves that kind silent; the library
    // still starts.
    gLib->videoReceiver.Start();
    gLib->audioReceiver.Start();
    return 0;
}

MW_API int32_t UnInitDll(void)
{
    std::lock_guard<std::recursive_mutex> g(gLock);
    // Stopping a library that is not running counts as success.
    if (!gLib)
        return 0;
    // The receivers stop before the channels go, so that no datagram is handed to a channel being
    // taken apart.
    gLib->videoReceiver.Stop();
    gLib->audioReceiver.Stop();
    for (auto &slot : gLib->channels)
        DestroyChannel(*gLib, slot);
    // Comes after the channels, since DestroyChannel still uses the manager to remove each one and
    // to unlink its recording.
    if (gLib->mic) {
        gLib->mic->Shutdown();
        gLib->mic.reset();
    }
    gLib.reset();
    return 0;
}

MW_API int32_t SetBindAddress(const char *address)
{
    std::lock_guard<std::recursive_mutex> g(gLock);
    in_addr a{};
    // Null or empty text selects every interface, and text that does not parse returns 1 with
    // nothing changed. The microphone manager is handed the address when it is created, so set it
    // before the first StartChannelMICAudio.
    a.s_addr = htonl(INADDR_ANY);
    if (address != nullptr && *address != 0 && !ParseAddressText(address, a))
        return 1;
    SetMediaBindAddress(a);
    gBindAddressSet = true;
    return 0;
}

// The poster is not kept in gLib, so it can be set before InitDll.
MW_API void SetNotifyPoster(MwPoster poster, void *user)
{
    SetGraphPoster(poster, user);
}

MW_API void SetVideoFrameTap(MwFrameTap tap, void *user)
{
    EVR::SetFrameTap(tap, user);
}

MW_API const char *GetMissingPackage(void)
{
    // The pointer refers to this thread's string and holds until the next check on the same
    // thread. The text is empty after a check that passed.
    return tMissingPackage.c_str();
}

MW_API int32_t OpenChannel(uint32_t index, const char *peer_address, int32_t video, int32_t audio,
                           int32_t mic, int32_t record, uintptr_t video_window, const MwRect *rect,
                           uintptr_t notify_target, uint32_t notify_message)
{
    std::lock_guard<std::recursive_mutex> g(gLock);
    // A slot in use is refused, not replaced: the host must close the channel first.
    if (!gLib || index >= uint32_t(kChannelCount) || gLib->channels[index])
        return 1;
    if (!ValidAddress(peer_address) || rect == nullptr)
        return 1;
    auto ch = std::make_unique<CChannel>();
    ch->index = int(index);
    CopyAddress(ch->peerAddress, peer_address);
    CopyAddress(ch->videoSrcAddress, peer_address);
    // Only the low byte of each flag counts: 1 is on, while 256 reads as off.
    ch->openVideo = (video & 0xFF) != 0;
    ch->openAudio = (audio & 0xFF) != 0;
    ch->openMic = (mic & 0xFF) != 0;
    ch->openRecord = (record & 0xFF) != 0;
    ch->videoRect = *rect;
    ch->videoWindow = video_window;
    ch->notifyTarget = notify_target;
    ch->notifyMessage = notify_message;
    const TVideoGeometry &geo = gLib->geometry;
    // Both processors are created on every channel, even one opened without video or audio,
    // because the start, stop and relay exports use them without a null test.
    ch->videoProcessor = std::make_unique<CVideoPackProcessor>(size_t(geo.width) * size_t(geo.height) * 3);
    if (ch->openVideo) {
        ch->videoGraph = std::make_unique<CVideoGraph>(video_window, notify_target, notify_message);
        const char *sink = std::getenv("MEDIAWEAVE_VIDEO_SINK");
        // A failed build does not refuse the channel: it opens without a working picture, and
        // OpenChannel still returns 0. The audio build below is treated alike.
        ch->videoBuilt = ch->videoGraph->Build(ch->videoProcessor.get(), geo, int(index), ch->videoRect,
                                               sink ? sink : "") == 0;
    }
    ch->audioProcessor = std::make_unique<CAudioPackProcessor>();
    if (ch->openAudio) {
        ch->audioGraph = std::make_unique<TAudioPlayer>(ch->audioProcessor->audio);
        // A target of 0 asks for no notices. Otherwise audio is announced one number above video,
        // so with notify_message 1024 the host sees 1025 and knows to call HandleAudioEvent. The
        // values are captured by copy, which keeps the callback from touching the channel.
        if (notify_target != 0) {
            const uint32_t audioMessage = notify_message + 1;
            ch->audioGraph->SetEventNotify(
                [notify_target, audioMessage] { PostGraphNotify(notify_target, audioMessage); });
        }
        ch->audioBuilt = ch->audioGraph->Build() == 0;
    }
    // The channel enters the table only now that it is fully set up.
    gLib->channels[index] = std::move(ch);
    return 0;
}

MW_API int32_t CloseChannel(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *) -> int32_t {
        // This frees the channel and empties its slot, so the pointer passed to the lambda must
        // not be used afterwards.
        DestroyChannel(*gLib, gLib->channels[index]);
        return 0;
    });
}

MW_API int32_t SetChannelIP(uint32_t index, const char *address)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        if (!ValidAddress(address))
            return 1;
        // The old peer must not keep hearing the microphone once the channel
        // belongs to another device.
        StopMic(*gLib, *ch);
        CopyAddress(ch->peerAddress, address);
        // The video source follows the peer, so a source set through SetChannelVideoSrc has to be
        // set again after this call.
        CopyAddress(ch->videoSrcAddress, address);
        ch->videoProcessor->RelayOff();
        return 0;
    });
}

MW_API int32_t SetChannelVideoSrc(uint32_t index, const char *address)
{
    // Moves only the video source; received audio and the microphone stay with peerAddress.
    // Failures are -1 here, where SetChannelIP gives 1.
    return OnChannel(index, -1, [&](CChannel *ch) -> int32_t {
        if (!ValidAddress(address))
            return -1;
        CopyAddress(ch->videoSrcAddress, address);
        return 0;
    });
}

MW_API int32_t SetChannelVideoTransDest(uint32_t index, const char *address, int32_t port)
{
    return OnChannel(index, -1, [&](CChannel *ch) -> int32_t {
        if (!ch->videoProcessor->SetRelay(address, uint16_t(port)))
            return -1;
        return 0;
    });
}

MW_API int32_t StartChannelVideo(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        ch->videoProcessor->Reset();
        // Registered before the graph is looked at, so a channel opened without video still takes
        // in datagrams, for instance to relay them, although the call returns 1.
        gLib->videoReceiver.Register(ch->index, ch->videoSrcAddress, ch->videoProcessor.get());
        CVideoGraph *graph = ch->videoGraph.get();
        if (graph == nullptr)
            return 1;
        // Stays 1 when the graph is not in the stopped state: a second start of a running graph
        // does not run it again.
        int32_t r = 1;
        if (graph->state == CMediaGraph::kStopped) {
            // On a negative result the state remains stopped, so a later call tries again.
            r = graph->Run();
            if (r < 0)
                return r;
            if (graph->Renderer())
                graph->Renderer()->SetVideoRect(ch->videoWindow, &ch->videoRect);
            graph->state = CMediaGraph::kRunning;
            if (graph->Source())
                graph->Source()->SetTick(MediaTickMs());
        }
        ch->videoRunning = true;
        return r;
    });
}

MW_API int32_t StopChannelVideo(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        ch->videoProcessor->Stop();
        CVideoGraph *graph = ch->videoGraph.get();
        int32_t r = 0;
        // A graph that is not running is passed over with r at 0, so a repeated stop succeeds.
        if (graph != nullptr && graph->state == CMediaGraph::kRunning) {
            r = graph->StopGraph();
            if (r >= 0)
                graph->state = CMediaGraph::kStopped;
        }
        // Whatever the graph did, the start is undone: no datagram reaches a
        // stopped channel.
        gLib->videoReceiver.Unregister(ch->index);
        // If the graph refused to stop, the flag stays set, and BeginChannelRecord goes on
        // counting video as running.
        if (r >= 0)
            ch->videoRunning = false;
        return r;
    });
}

MW_API int32_t UpdateChannelVideo(uint32_t index, const MwRect *rect)
{
    return WithBuiltRenderer(index,
                             [&](CChannel *ch, EVR &r) { return r.SetVideoRect(ch->videoWindow, rect); });
}

MW_API int32_t CaptureChannel(uint32_t index, const char *path)
{
    return WithBuiltRenderer(index, [&](CChannel *, EVR &r) { return r.SaveSnapshot(path); });
}

// ---- audio ---------------------------------------------------------------

MW_API int32_t StartChannelAudio(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        TAudioPlayer *player = ch->audioGraph.get();
        ch->audioProcessor->audio.Reset();
        // As for video, registration comes before the player is looked at, so a channel without
        // audio output still queues what it receives and returns 1.
        gLib->audioReceiver.Register(ch->index, ch->peerAddress, ch->audioProcessor.get());
        if (player == nullptr)
            return 1;
        // -1 covers a player that already runs as well as one whose build failed.
        if (player->State() != TAudioPlayer::kStateStopped)
            return -1;
        const int32_t r = player->Run();
        // BeginChannelRecord reads this flag to decide whether the file gets a received-audio
        // stream.
        if (r >= 0)
            ch->audioRunning = true;
        return r;
    });
}

MW_API int32_t StopChannelAudio(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        TAudioPlayer *player = ch->audioGraph.get();
        int32_t r = 0;
        if (player != nullptr && player->State() == TAudioPlayer::kStateRunning)
            r = player->Stop();
        // As for video: whatever the graph did, no datagram reaches a stopped
        // channel.
        ch->audioProcessor->audio.Stop();
        gLib->audioReceiver.Unregister(ch->index);
        if (r >= 0)
            ch->audioRunning = false;
        return r;
    });
}

MW_API int32_t GetChannelVolume(uint32_t index)
{
    return OnChannel(index, 0, [&](CChannel *ch) -> int32_t {
        // A missing channel and a channel without audio both answer 0, so the value alone does not
        // show that a volume was read.
        if (!ch->audioGraph)
            return 0;
        return ch->audioGraph->GetVolume();
    });
}

MW_API int32_t SetChannelVolume(uint32_t index, int32_t volume)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        if (!ch->audioGraph)
            return 1;
        ch->audioGraph->SetVolume(volume);
        return 0;
    });
}

MW_API int32_t GetChannelAudioVT(uint32_t index)
{
    return OnChannel(index, 0, [&](CChannel *ch) -> int32_t {
        if (!ch->audioGraph || ch->audioGraph->State() == TAudioPlayer::kStateNotBuilt)
            return 0;
        return int32_t(ch->audioGraph->Level());
    });
}

// ---- microphone ------------------------------------------------------------

MW_API int32_t StartChannelMICAudio(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        // One manager serves all channels and is created by the first start. A constructor that
        // throws is turned into 1, because no exception may cross the C interface; gLib->mic then
        // stays null and the next call tries again.
        if (!gLib->mic) {
            try {
                gLib->mic = std::make_unique<TMicManager>(ntohl(MediaBindAddress().s_addr));
            } catch (const std::exception &) {
                return 1;
            }
        }
        const int32_t r =
            gLib->mic->Start(ch->index, HostOrderAddress(ch->peerAddress), gLib->audioReceiver.Port());
        if (r >= 0)
            ch->micRunning = true;
        return r;
    });
}

MW_API int32_t StopChannelMICAudio(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        if (!gLib->mic)
            return 0;
        StopMic(*gLib, *ch);
        return 0;
    });
}

MW_API int32_t SetMICVolume(int32_t level)
{
    std::lock_guard<std::recursive_mutex> g(gLock);
    // The volume belongs to the shared manager, not to a channel, so it cannot be set before a
    // first StartChannelMICAudio has created one.
    if (!gLib || !gLib->mic)
        return 1;
    gLib->mic->SetVolume(level);
    return 0;
}

MW_API int32_t GetMICVolume(void)
{
    std::lock_guard<std::recursive_mutex> g(gLock);
    // -1 means that there is no manager to ask.
    return gLib && gLib->mic ? gLib->mic->GetVolume() : -1;
}

MW_API int32_t GetChannelAudioCapVT(uint32_t index)
{
    return OnChannel(index, 0, [](CChannel *) -> int32_t {
        // The index only has to name an open channel: the level is that of the one shared capture.
        return gLib->mic && gLib->mic->HasCapture() ? int32_t(gLib->mic->Level()) : 0;
    });
}

// ---- recording -------------------------------------------------------------

MW_API int32_t BeginChannelRecord(uint32_t index, const char *path)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        // A channel holds one recording at a time; the current one must be stopped before another
        // begins.
        if (ch->recording || path == nullptr || *path == 0)
            return 1;
        auto rec = std::make_unique<CChannelRecording>();
        // Taken from what runs at this moment. With video running and the microphone off, the file
        // has no microphone stream, and starting the microphone later does not add one.
        const TAviStreams streams{ch->videoRunning, ch->audioRunning, ch->micRunning};
        const auto opened = rec->avi.Open(path, streams, gLib->geometry.width, gLib->geometry.height);
        if (opened != TAviRecorder::TOpenResult::Ok) {
            if (opened == TAviRecorder::TOpenResult::CannotCreate)
                MW_WARNING("the recording file cannot be created: %s", path);
            return 1;
        }
        // Each feeder is linked under its own lock; the set of streams is fixed
        // now, so only the feeders of streams the file holds are linked.
        if (streams.Video)
            ch->videoProcessor->LinkRecording(rec.get());
        if (streams.ReceivedAudio)
            ch->audioProcessor->audio.LinkRecording(&rec->avi);
        if (streams.Microphone && gLib->mic && gLib->mic->HasCapture())
            gLib->mic->LinkRecording(ch->index, &rec->avi);
        // Moving the unique_ptr leaves the object where it is, so the pointers just linked stay
        // valid.
        ch->recording = std::move(rec);
        return 0;
    });
}

MW_API int32_t StopChannelRecord(uint32_t index)
{
    return OnChannel(index, 1, [&](CChannel *ch) -> int32_t {
        // Without a recording this does nothing, so stopping twice returns 0 both times.
        EndRecording(*gLib, *ch);
        return 0;
    });
}

MW_API int32_t HandleAudioEvent(uint32_t index, EventCallback callback)
{
    return OnChannel(index, 0, [&](CChannel *ch) -> int32_t {
        if (!ch->audioGraph)
            return 1;
        // A null callback is passed on as an empty function, where HandleVideoEvent refuses it
        // with MW_E_POINTER.
        std::function<void(int32_t, int32_t, int32_t)> cb;
        if (callback != nullptr)
            cb = [callback](int32_t code, int32_t p1, int32_t p2) { callback(code, p1, p2); };
        return ch->audioGraph->DrainEvents(cb);
    });
}

MW_API int32_t HandleVideoEvent(uint32_t index, EventCallback callback)
{
    return OnChannel(index, 0, [&](CChannel *ch) -> int32_t {
        // The answers differ by cause: 0 without the channel, 1 without a video graph, then the
        // two error codes, and otherwise what the drain returns.
        if (!ch->videoGraph)
            return 1;
        if (callback == nullptr)
            return MW_E_POINTER;
        if (!ch->videoGraph->HasEventInterface())
            return MW_E_UNEXPECTED;
        return ch->videoGraph->events.Drain(callback);
    });
}

// ---- overlay ---------------------------------------------------------------

MW_API int32_t GetAlphaBitmapParameters(uint32_t index, MwOverlayParams *params)
{
    return WithRenderer(index, [&](EVR &r) { return r.GetOverlay(params); });
}

MW_API int32_t SetAlphaBitmap(uint32_t index, const MwOverlayParams *params)
{
    return WithRenderer(index, [&](EVR &r) { return r.SetOverlay(params); });
}

MW_API int32_t UpdateAlphaBitmap(uint32_t index, const MwOverlayParams *params)
{
    return WithRenderer(index, [&](EVR &r) { return r.UpdateOverlay(params); });
}

MW_API int32_t ClearAlphaBitmap(uint32_t index)
{
    return WithRenderer(index, [&](EVR &r) { return r.ClearOverlay(); });
}

// ---- ticks -----------------------------------------------------------------

MW_API int32_t GetChannleAudioTick(uint32_t index)
{
    return OnChannel(index, -1, [&](CChannel *ch) -> int32_t {
        // 0 means a channel without audio, while -1 means no such channel; the video tick below
        // keeps the same distinction.
        if (!ch->audioGraph)
            return 0;
        return int32_t(ch->audioGraph->Tick());
    });
}

MW_API int32_t GetChannleVideoTick(uint32_t index)
{
    return OnChannel(index, -1, [&](CChannel *ch) -> int32_t {
        if (!ch->videoGraph || ch->videoGraph->Source() == nullptr)
            return 0;
        return int32_t(ch->videoGraph->Source()->Tick());
    });
}

// ---- checks ----------------------------------------------------------------

MW_API uint8_t CheckVideoRender(void)
{
    // Works before InitDll as well, since the registry lookup initialises GStreamer itself.
    return Check(VideoRenderNeeds());
}
MW_API uint8_t CheckXvidFilter(void)
{
    return Check(VideoDecoderCheck());
}
MW_API uint8_t CheckAudioRender(void)
{
    return Check(TAudioPlayer::Check());
}
MW_API uint8_t CheckMicCapture(void)
{
    return Check(TMicManager::Check());
}

MW_API int32_t GetMicCount(uint16_t *buffer)
{
    // No size comes with the buffer, so the host must provide room for 1000 16-bit units; a null
    // buffer is passed on with a size of 0.
    return TMicManager::GetMicCount(reinterpret_cast<char16_t *>(buffer), buffer != nullptr ? 1000 : 0);
}

}  // extern "C"

// TAudioPlayer: the playback graph of one channel's received audio.
//
//   appsrc (S16LE, 8000 Hz, mono, live, stamped on arrival)
//     ! audioconvert ! audioresample ! volume ! <sink>
//
// A feed thread (the graph's streaming source) pulls blocks from the
// channel's TAudioProcessor with WaitBlock and pushes each as it comes; it
// keeps the level of the last block and the tick of its hand-over. The sink
// is the automatic audio sink unless MEDIAWEAVE_AUDIO_SINK says "fake"
// (fakesink) or "wav:<path>" (wavenc ! filesink) or names an element.
//
// States as the channel table keeps them: 3 not built, 2 built and stopped,
// 0 running. Calls by the channel:
//   OpenChannel (audio flag):  Build()          3 -> 2 (negative on failure)
//   StartChannelAudio:         Run()            needs state 2; applies the
//                                               stored volume; 0, 1 or < 0
//   StopChannelAudio:          Stop()           stops the processor, ends the
//                                               stream, 0 -> 2
//   CloseChannel:              Stop(), Release()
//   SetChannelVolume:          SetVolume(v)     v in hundredths of a dB,
//                                               clamped to -10000..0
//   GetChannelVolume:          GetVolume()      -1 when not built
//   GetChannelAudioVT:         Level()          0..32768
//   tick exports:              Tick()
//   HandleAudioEvent:          DrainEvents(cb)
//   CheckAudioRender:          TAudioPlayer::Check()
#pragma once

#include "audio_common.h"
#include "audio_processor.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

class TAudioPlayer {
public:
    static constexpr int kStateNotBuilt = 3;
    static constexpr int kStateStopped = 2;
    static constexpr int kStateRunning = 0;
    static constexpr int32_t kDefaultVolume = -500;
    static constexpr int32_t kMinVolume = -10000;
    static constexpr int32_t kMaxVolume = 0;

    explicit TAudioPlayer(TAudioProcessor &processor);
    ~TAudioPlayer();
    TAudioPlayer(const TAudioPlayer &) = delete;
    TAudioPlayer &operator=(const TAudioPlayer &) = delete;

    int32_t Build();
    int32_t Run();
    int32_t Stop();
    void Release();
    int State() const { return FState.load(); }

    int32_t SetVolume(int32_t centiDb);
    int32_t GetVolume() const;
    int32_t StoredVolume() const { return FVolume.load(); }

    uint32_t Level() const { return FLevel.load(); }
    uint32_t Tick() const { return FTick.load(); }

    // Called on a GStreamer thread whenever a graph event has been queued.
    void SetEventNotify(std::function<void()> notify);
    // Hands every queued event to cb (code, first parameter, second
    // parameter). kMediaPointer without cb, kMediaUnexpected when not built,
    // else 0.
    int32_t DrainEvents(const std::function<void(int32_t, int32_t, int32_t)> &cb);

    // Linear gain for hundredths of a decibel (clamped), and back.
    static double CentiDbToGain(int32_t centiDb);
    static int32_t GainToCentiDb(double gain);

    static TMediaCheck Check();

private:
    static int OnBusMessage(GstBus *bus, GstMessage *msg, void *self);
    void FeedLoop();

    TAudioProcessor &FProcessor;
    std::atomic<int> FState{kStateNotBuilt};
    std::atomic<int32_t> FVolume{kDefaultVolume};
    std::atomic<uint32_t> FLevel{0};
    std::atomic<uint32_t> FTick{0};
    GstElement *FPipeline = nullptr;
    GstElement *FSource = nullptr;
    GstElement *FVolumeElement = nullptr;
    std::thread FFeed;

    struct TEvent {
        int32_t Code, P1, P2;
    };
    std::mutex FEventLock;
    std::condition_variable FEventCond;
    std::deque<TEvent> FEvents;
    bool FEos = false;
    std::function<void()> FNotify;
};

// The PC microphone, captured once for the whole library and sent to the
// devices of every channel that has it started.
//
// TMicSender: 50 preallocated 90-byte packets, the send queue, the
// destinations (one per channel, so a channel's former peer never keeps
// receiving) and the send thread that sends every queued packet to every
// destination from one unbound (or PC-address bound) UDP socket. The
// sequence runs 1..65535 over all destinations together and starts at 1
// each time the sender starts.
//
// TMicManager: the shared capture graph
//   <source> ! audioconvert ! audioresample ! S16LE/8000/mono ! volume ! appsink
// whose output is cut into blocks of 64 samples (128 bytes); each block is
// mu-law encoded into one packet (header "SWITCH", type 1, total 64, fragment
// 1 of 1, size 64, stride 1200), written to the microphone stream of every
// linked recording and metered. The source is the first capture device of
// GStreamer's device monitor, unless MEDIAWEAVE_MIC_SOURCE selects
// "wav:<path>", "tone[:<hz>]", "none" or an element name.
//
// States: 0 not built, 2 built and stopped, 1 running. Calls by the library:
//   StartChannelMICAudio:  Start(channel, peerIp, 25003)  -> 0, 1 or < 0;
//                          a failed start leaves no destination behind
//   StopChannelMICAudio:   Stop(channel)                  -> 0
//   SetChannelIP, CloseChannel: RemoveChannel(channel)    (before the address
//                          changes / the channel goes)
//   SetMICVolume:          SetVolume(0..1000)
//   GetMICVolume:          GetVolume()                    -1 when not built
//   GetChannelAudioCapVT:  Level()
//   BeginChannelRecord / StopChannelRecord:
//                          LinkRecording(channel, rec) / UnlinkRecording(channel)
//   UnInitDll:             Shutdown() after every channel is closed
//   CheckMicCapture:       TMicManager::Check()
//   GetMicCount:           TMicManager::GetMicCount(buffer, 1000)
// Lock order: the capture lock (recording table) before the sender's lock.
#pragma once

#include "audio_common.h"
#include "udpio.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TAviRecorder;
typedef struct _GstElement GstElement;

struct TMicDest {
    int Channel = -1;
    uint32_t Ip = 0;  // IPv4, host byte order
    uint16_t Port = 0;
};

class TMicSender {
public:
    static constexpr int kNodes = 50;
    static constexpr uint16_t kStride = 1200;

    TMicSender() = default;
    ~TMicSender();
    TMicSender(const TMicSender &) = delete;
    TMicSender &operator=(const TMicSender &) = delete;

    // Sequence 1, every node free, the socket (bound to localIp when it is
    // not 0 and can be bound) and the send thread. False when the socket or
    // the thread cannot be made.
    bool Start(uint32_t localIp = 0);
    void Shutdown();
    bool Running() const { return FRunning.load(); }

    // Sets the channel's destination (replacing an earlier one of the same
    // channel); the order of first addition is kept.
    void AddDest(int channel, uint32_t ip, uint16_t port);
    // Removes the channel's destination; answers how many remain.
    int RemoveDest(int channel);
    int DestCount() const;
    std::vector<TMicDest> Dests() const;

    // Capture thread: one block of 64 samples becomes one queued packet.
    // Answers the packet's sequence, or 0 when every node waits to be sent.
    uint16_t QueueBlock(const int16_t *samples);

private:
    struct TNode {
        uint16_t Sequence = 0;
        uint32_t Length = 0;
        uint8_t Bytes[kAudioPacketBytes];
    };
    void SendLoop();

    mutable std::mutex FLock;
    TBoundedSemaphore FSem{100};
    std::array<TNode, kNodes> FNodes;
    TSlotQueue<kNodes> FSlots;
    std::vector<TMicDest> FDests;
    uint32_t FSequence = 1;
    bool FStop = false;
    TFd FSocket;
    std::atomic<bool> FRunning{false};
    std::thread FThread;
};

class TMicManager {
public:
    static constexpr int kStateNotBuilt = 0;
    static constexpr int kStateRunning = 1;
    static constexpr int kStateStopped = 2;
    static constexpr uint16_t kDevicePort = 25003;
    static constexpr int kChannels = 50;

    // localIp: the PC address the packets leave from (0: any).
    explicit TMicManager(uint32_t localIp = 0);
    ~TMicManager();
    TMicManager(const TMicManager &) = delete;
    TMicManager &operator=(const TMicManager &) = delete;

    int32_t Start(int channel, uint32_t ip, uint16_t port = kDevicePort);
    int32_t Stop(int channel);
    void RemoveChannel(int channel) { Stop(channel); }
    void Shutdown();

    int State() const { return FState.load(); }
    // The capture graph exists (built), so a level and a volume exist.
    bool HasCapture() const { return FState.load() != kStateNotBuilt; }

    int32_t SetVolume(int level);
    int32_t GetVolume() const;
    uint32_t Level() const { return FLevel.load(); }

    void LinkRecording(int channel, TAviRecorder *rec);
    void UnlinkRecording(int channel);

    TMicSender &Sender() { return FSender; }

    static TMediaCheck Check();
    // Names of the capture devices, each followed by "@@", into buffer
    // (capacity UTF-16 units including the terminator; names that would not
    // fit are left out). Answers the number of devices found.
    static int GetMicCount(char16_t *buffer, size_t capacity);
    static int FormatMicNames(const std::vector<std::string> &names, char16_t *buffer, size_t capacity);
    static std::vector<std::string> CaptureDeviceNames();

    // The capture thread's entry for one cut block (128 bytes) or the short
    // tail at the end of a stream: queues it for sending when it is a whole
    // block, records it whatever its length, meters it.
    void OnCaptured(const uint8_t *data, size_t bytes);

private:
    int32_t Build();
    void ReleaseGraph();
    // Cuts the capture stream into blocks; at the end of the stream the
    // partial block left over is handed on as it is.
    void Feed(const uint8_t *data, size_t bytes, bool endOfStream);
    void CapturedLocked(const uint8_t *data, size_t bytes);

    const uint32_t FLocalIp;
    TMicSender FSender;
    std::atomic<int> FState{kStateNotBuilt};
    std::atomic<uint32_t> FLevel{0};
    GstElement *FPipeline = nullptr;
    GstElement *FVolume = nullptr;

    // Capture lock: the recording table and the block cutter.
    std::mutex FCaptureLock;
    std::array<TAviRecorder *, kChannels> FRecordings{};
    uint8_t FCut[kAudioBlockBytes];
    size_t FCutFill = 0;
};

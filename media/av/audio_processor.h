// TAudioProcessor: the received-audio queue of one channel.
//
// The audio receiver's thread hands it every datagram from the channel's
// peer (OnPacket); valid packets (header "SWITCH", type 1, total <= 1024,
// fragment 1 of 1, fragment size 64, at least 90 bytes) are decoded from
// mu-law into one of 50 preallocated blocks of 64 samples and queued. The
// playback source pulls blocks with WaitBlock on its streaming thread: it
// wakes once per queued packet and delivers the oldest block only while more
// than three are queued, which keeps a reserve of three blocks (24 ms)
// against network jitter. A full queue drops the new packet.
//
// Calls by the channel:
//   Reset()                at StartChannelAudio, before registering with the
//                          receiver (empties the queue, clears the stop flag)
//   Stop()                 at StopChannelAudio / CloseChannel (wakes a
//                          waiting WaitBlock, which then answers false)
//   LinkRecording(rec)     at BeginChannelRecord when the audio runs
//   UnlinkRecording()      at StopChannelRecord / CloseChannel, before the
//                          recorder is closed
// Every call takes the processor's own lock; the receiver calls OnPacket
// under its table lock (receiver lock before processor lock).
#pragma once

#include "audio_common.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class TAviRecorder;

class TAudioProcessor {
public:
    static constexpr int kBlocks = 50;
    static constexpr int kReserve = 3;

    TAudioProcessor();
    ~TAudioProcessor();
    TAudioProcessor(const TAudioProcessor &) = delete;
    TAudioProcessor &operator=(const TAudioProcessor &) = delete;

    // Receive thread. Returns true when the packet was queued.
    bool OnPacket(const uint8_t *data, size_t length);

    void Reset();
    void Stop();
    bool Stopped() const;

    void LinkRecording(TAviRecorder *rec);
    void UnlinkRecording();

    // One block handed to the player.
    struct TPlayed {
        int16_t Samples[kAudioBlockSamples];
        size_t Bytes = 0;
        uint32_t Level = 0;  // AudioBlockLevel of the block
        uint16_t Sequence = 0;
    };

    // Streaming thread: waits for packets until a block can be played (then
    // true, the block copied to out and written to a linked recording's
    // received-audio stream) or the processor is stopped (false). With
    // timeoutMs >= 0 it also answers false when that much time passes without
    // a wake-up (then *timedOut is set).
    bool WaitBlock(TPlayed &out, int timeoutMs = -1, bool *timedOut = nullptr);

    int QueuedCount() const;

private:
    struct TBlock {
        uint32_t Time = 0;
        uint16_t Sequence = 0;
        uint16_t FragCount = 0;
        uint16_t Type = 0;
        uint32_t Bytes = 0;
        int16_t Samples[kAudioBlockSamples];
    };

    mutable std::mutex FLock;
    TBoundedSemaphore FSem{100};
    std::array<TBlock, kBlocks> FPool;
    TSlotQueue<kBlocks> FSlots;
    bool FStop = false;
    TAviRecorder *FRecording = nullptr;
};

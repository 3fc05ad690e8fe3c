// Reassembly of a channel's video datagrams into frames, and the relay of
// those datagrams to another device.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media_packet.h"
#include "media_util.h"
#include "udp_receiver.h"

// Where a recording takes the frames that are handed on (the AVI writer
// implements it).  Called on the streaming thread under the processor's lock.
class IVideoRecordSink {
public:
    virtual ~IVideoRecordSink() = default;
    virtual void WriteVideoFrame(const uint8_t *data, size_t length, bool keyFrame) = 0;
};

// A complete frame as handed to the source.
struct VideoFrameView {
    const uint8_t *data;
    size_t length;
    uint16_t sequence;
    uint16_t type;
    uint32_t time;
    bool keyFrame;
};

class CVideoPackProcessor : public CBasePackProcessor {
public:
    static constexpr int kFrameCount = 10;
    // maxFrameBytes: the largest frame the decoder's sample may take
    // (width x height x 3); larger frames are dropped, never cut.
    explicit CVideoPackProcessor(size_t maxFrameBytes);
    ~CVideoPackProcessor() override;

    void Process(const uint8_t *data, size_t length) override;

    // At each video start: every frame free, counts 0, stop flag clear.
    void Reset();
    // Sets the stop flag and wakes a waiting source.
    void Stop();
    bool Stopped();

    // Relay every accepted datagram to address:port; false (relay unchanged)
    // for an address that is not a dotted IPv4 text or without a socket.
    bool SetRelay(const char *addressText, uint16_t port);
    void RelayOff();

    void LinkRecording(IVideoRecordSink *sink);
    void UnlinkRecording();

    // Source side.  Waits for the next frame and calls consume with it under
    // the lock; false when the processor was stopped.
    template <class F>
    bool WaitAndTake(F &&consume)
    {
        for (;;) {
            semaphore_.Acquire();
            std::lock_guard<std::mutex> g(lock_);
            if (stop_)
                return false;
            if (HandOnLocked(consume))
                return true;
        }
    }
    // Without waiting: true when a frame was handed to consume.
    template <class F>
    bool TryTake(F &&consume)
    {
        std::lock_guard<std::mutex> g(lock_);
        return !stop_ && HandOnLocked(consume);
    }

    struct Stats {
        uint64_t handed = 0, discarded = 0, recycled = 0, oversize = 0, stale = 0, relayed = 0;
    };
    Stats GetStats();
    int QueuedCount();
    int CompleteCount();
    int SemaphoreCount() { return semaphore_.Count(); }

private:
    struct VideoFrame {
        uint32_t time = 0;
        uint16_t sequence = 0;
        uint16_t fragmentCount = 0;
        uint8_t received[kMaxFragments + 1] = {};
        uint32_t bytesReceived = 0;
        uint32_t length = 0;  // furthest fragment end
        bool complete = false;
        uint16_t type = 0;
        std::unique_ptr<uint8_t[]> buffer;
    };

    template <class F>
    bool HandOnLocked(F &consume)
    {
        VideoFrame *f = TakeNextLocked();
        if (f == nullptr)
            return false;
        const VideoFrameView v{f->buffer.get(), f->length, f->sequence,
                               f->type,         f->time,   IsKeyFrameType(f->type)};
        consume(v);
        if (recording_ != nullptr)
            recording_->WriteVideoFrame(v.data, v.length, v.keyFrame);
        FreeFrameLocked(f);
        return true;
    }
    VideoFrame *TakeNextLocked();
    void FreeFrameLocked(VideoFrame *f);
    void RetireLocked(uint16_t sequence);
    int FrameIndex(const VideoFrame *f) const { return int(f - frames_.data()); }

    const size_t maxFrameBytes_;
    TBoundedSemaphore semaphore_{100};
    std::mutex lock_;
    std::vector<VideoFrame> frames_;
    std::deque<int> inUse_;  // oldest (lowest sequence) first
    std::vector<int> free_;  // back = front of the free list
    int completeCount_ = 0;
    bool stop_ = true;
    bool haveRetired_ = false;
    uint16_t retiredSeq_ = 0;
    in_addr relayAddress_{};
    uint16_t relayPort_ = 0;
    bool relayOn_ = false;
    TFd relaySocket_;
    IVideoRecordSink *recording_ = nullptr;
    Stats stats_;
};

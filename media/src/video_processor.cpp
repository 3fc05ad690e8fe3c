/*
 * Builds video frames from fragments that may arrive late, twice or out of order, and hands them
 * on in sequence order. Process, on the receive thread, files each fragment in one of a fixed set
 * of frames and releases the semaphore once enough are complete. The source side then takes frames
 * through TakeNextLocked, which keeps a small reserve queued and gives up on incomplete frames at
 * the front. A frame's index is in free_ or inUse_, except while it is being moved or consumed,
 * and lock_ guards all of this.
 */
#include "video_processor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {
// Fragments of a sequence this close behind the last frame handed on or
// discarded belong to a frame that is gone; they would only start a frame
// that can never complete.
constexpr uint16_t kStaleWindow = 16;

// true when a is earlier than b in 16-bit serial order.
bool SeqBefore(uint16_t a, uint16_t b)
{
    // The subtraction wraps: 65534 is before 2, as the distance is 4. Numbers exactly 0x8000 apart
    // are in neither order.
    return a != b && uint16_t(b - a) < 0x8000;
}
}  // namespace

CVideoPackProcessor::CVideoPackProcessor(size_t maxFrameBytes)
    : maxFrameBytes_(std::min<size_t>(maxFrameBytes, kMaxVideoFrameBytes)), frames_(kFrameCount)
{
    // Each buffer has the full size whatever maxFrameBytes_ is; that limit is applied only when a
    // frame is taken.
    for (VideoFrame &f : frames_)
        f.buffer.reset(new uint8_t[kMaxVideoFrameBytes]);
    for (int i = kFrameCount - 1; i >= 0; --i)
        free_.push_back(i);
}

CVideoPackProcessor::~CVideoPackProcessor()
{
    Stop();
}

void CVideoPackProcessor::Reset()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        inUse_.clear();
        free_.clear();
        for (int i = kFrameCount - 1; i >= 0; --i)
            free_.push_back(i);
        completeCount_ = 0;
        haveRetired_ = false;
        stop_ = false;
        // Permits left from the previous run would wake the source for frames that are gone.
        semaphore_.Drain();
    }
}

void CVideoPackProcessor::Stop()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    // The flag is set first, so the woken source finds stop_ true and leaves.
    semaphore_.Release();
}

bool CVideoPackProcessor::Stopped()
{
    std::lock_guard<std::mutex> g(lock_);
    return stop_;
}

bool CVideoPackProcessor::SetRelay(const char *addressText, uint16_t port)
{
    in_addr a{};
    if (!ParseAddressText(addressText, a))
        return false;
    std::lock_guard<std::mutex> g(lock_);
    // Opened at the first use and kept through RelayOff, so switching the relay on again reuses
    // it.
    if (!relaySocket_)
        relaySocket_ = OpenBoundUdpSocket(0);
    if (!relaySocket_)
        return false;
    relayAddress_ = a;
    relayPort_ = port;
    relayOn_ = true;
    return true;
}

void CVideoPackProcessor::RelayOff()
{
    std::lock_guard<std::mutex> g(lock_);
    relayOn_ = false;
}

void CVideoPackProcessor::LinkRecording(IVideoRecordSink *sink)
{
    std::lock_guard<std::mutex> g(lock_);
    recording_ = sink;
}

void CVideoPackProcessor::UnlinkRecording()
{
    // Frames are written under the same lock, so once this returns the old sink is no longer in
    // use.
    LinkRecording(nullptr);
}

CVideoPackProcessor::Stats CVideoPackProcessor::GetStats()
{
    std::lock_guard<std::mutex> g(lock_);
    return stats_;
}

int CVideoPackProcessor::QueuedCount()
{
    std::lock_guard<std::mutex> g(lock_);
    return int(inUse_.size());
}

int CVideoPackProcessor::CompleteCount()
{
    std::lock_guard<std::mutex> g(lock_);
    return completeCount_;
}

void CVideoPackProcessor::RetireLocked(uint16_t sequence)
{
    // The mark only moves forward: with 100 retired, freeing 98 leaves it at 100.
    if (!haveRetired_ || SeqBefore(retiredSeq_, sequence))
        retiredSeq_ = sequence;
    haveRetired_ = true;
}

void CVideoPackProcessor::FreeFrameLocked(VideoFrame *f)
{
    // The caller has already taken the frame out of inUse_ and adjusted completeCount_ if it was
    // complete.
    RetireLocked(f->sequence);
    free_.push_back(FrameIndex(f));
}

void CVideoPackProcessor::Process(const uint8_t *data, size_t length)
{
    MediaPacketHeader h;
    // The copies and the received[] index below have no check of their own and depend on this one.
    if (!ParseMediaHeader(data, length, h) || !IsAcceptableVideoFragment(h, length))
        return;
    const uint8_t *payload = data + kMediaHeaderSize;
    const uint32_t payloadLen = uint32_t(length - kMediaHeaderSize);
    // Fragments count from 1: index 3 with a stride of 1000 starts at byte 2000.
    const uint32_t offset = uint32_t(h.fragmentIndex - 1) * h.fragmentStride;

    std::lock_guard<std::mutex> g(lock_);
    if (stop_)
        return;
    // Never blocks the receive thread; a failed send is ignored.
    if (relayOn_ && relaySocket_ &&
        SendUdp(relaySocket_.Get(), ntohl(relayAddress_.s_addr), relayPort_, data, length, MSG_DONTWAIT) == 0)
        ++stats_.relayed;

    VideoFrame *frame = nullptr;
    for (int i : inUse_) {
        if (frames_[size_t(i)].sequence == h.sequence) {
            frame = &frames_[size_t(i)];
            break;
        }
    }

    if (frame != nullptr) {
        // A repeated fragment changes nothing, so bytesReceived counts each one once.
        if (!frame->received[h.fragmentIndex]) {
            frame->received[h.fragmentIndex] = 1;
            frame->bytesReceived += payloadLen;
            std::memcpy(frame->buffer.get() + offset, payload, payloadLen);
            // The last fragment may come first, so the length is the furthest end seen, not a
            // running sum.
            frame->length = std::max(frame->length, offset + payloadLen);
            if (!frame->complete) {
                bool all = true;
                for (int k = 1; k <= frame->fragmentCount && all; ++k)
                    all = frame->received[k] != 0;
                if (all) {
                    frame->complete = true;
                    ++completeCount_;
                }
            }
        }
    } else {
        // With 100 retired, 85 to 100 are stale. 101 gives a difference of 65535 and passes, and
        // so does 84, with 16.
        if (haveRetired_ && uint16_t(retiredSeq_ - h.sequence) < kStaleWindow) {
            ++stats_.stale;
            return;
        }
        if (free_.empty()) {
            // Recycle the oldest incomplete frame so that lost fragments cannot
            // hold every buffer; when all are complete the source is behind and
            // the new frame is dropped.
            auto it = std::find_if(inUse_.begin(), inUse_.end(),
                                   [&](int i) { return !frames_[size_t(i)].complete; });
            if (it == inUse_.end())
                return;
            // Only an incomplete frame is recycled, so completeCount_ stays as it is.
            const int idx = *it;
            inUse_.erase(it);
            ++stats_.recycled;
            FreeFrameLocked(&frames_[size_t(idx)]);
            // Recycling may have moved the mark past this sequence; the freed buffer then stays in
            // free_.
            if (haveRetired_ && uint16_t(retiredSeq_ - h.sequence) < kStaleWindow)
                return;
        }
        const int idx = free_.back();
        free_.pop_back();
        frame = &frames_[size_t(idx)];
        std::memset(frame->received, 0, sizeof frame->received);
        frame->type = h.type;
        frame->sequence = h.sequence;
        frame->fragmentCount = h.fragmentCount;
        frame->time = h.time;
        frame->received[h.fragmentIndex] = 1;
        frame->bytesReceived = payloadLen;
        frame->length = offset + payloadLen;
        std::memcpy(frame->buffer.get() + offset, payload, payloadLen);
        frame->complete = h.fragmentCount == 1;
        if (frame->complete)
            ++completeCount_;
        // Kept in sequence order, so that frames whose first fragments cross on
        // the way are still decoded in order.
        auto pos = inUse_.end();
        // Searched from the back, where new frames usually belong: 12 arriving after 10, 11, 13
        // goes before 13.
        while (pos != inUse_.begin() && SeqBefore(h.sequence, frames_[size_t(*(pos - 1))].sequence))
            --pos;
        inUse_.insert(pos, idx);
    }

    // A permit is only a hint and may be surplus, for example after a repeated fragment of a
    // complete frame. WaitAndTake therefore waits again when nothing can be taken.
    if (frame->complete && completeCount_ >= 3)
        semaphore_.Release();
}

CVideoPackProcessor::VideoFrame *CVideoPackProcessor::TakeNextLocked()
{
    for (;;) {
        // Three frames stay queued to give late fragments time to arrive.
        if (inUse_.size() <= 3)
            return nullptr;
        const int q = int(inUse_.size());
        int d = 0;
        // q is fixed while d grows, so one pass discards only part of the backlog: at most three
        // frames from ten, one from five and none from four.
        while (!inUse_.empty() && !frames_[size_t(inUse_.front())].complete && q - 2 * d - 1 > 3) {
            const int idx = inUse_.front();
            inUse_.pop_front();
            ++stats_.discarded;
            FreeFrameLocked(&frames_[size_t(idx)]);
            ++d;
        }
        // An incomplete frame now at the front holds back the complete ones behind it until it
        // fills or a later call discards it.
        if (inUse_.empty() || !frames_[size_t(inUse_.front())].complete)
            return nullptr;
        VideoFrame *f = &frames_[size_t(inUse_.front())];
        inUse_.pop_front();
        --completeCount_;
        if (f->length > maxFrameBytes_) {
            // Larger than the decoder's sample: dropped whole rather than cut.
            ++stats_.oversize;
            FreeFrameLocked(f);
            // The queue is one shorter now, so the reserve is tested again.
            continue;
        }
        ++stats_.handed;
        // The frame is in neither list now; HandOnLocked must free it after use.
        return f;
    }
}

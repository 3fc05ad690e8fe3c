/*
 * Passes received mu-law audio from the receive thread to the playback thread. OnPacket checks a
 * packet, decodes it into a free slot of FPool, queues the slot and releases FSem; WaitBlock takes
 * a wake-up, pops the oldest slot, copies it out and gives the slot back. FLock guards the slots,
 * the stop flag and the recorder link, and is not held while waiting. After Stop, only Reset lets
 * packets in again.
 */
#include "audio_processor.h"

#include "avi_writer.h"
#include "g711.h"

#include <cstring>

TAudioProcessor::TAudioProcessor()
{
    Reset();
}

TAudioProcessor::~TAudioProcessor()
{
    Stop();
}

void TAudioProcessor::Reset()
{
    std::lock_guard g(FLock);
    FSlots.Reset();
    FStop = false;
    // Wake-ups left over from the last run would only deliver nothing.
    FSem.Drain();
}

void TAudioProcessor::Stop()
{
    {
        std::lock_guard g(FLock);
        // Set before the release, so the thread it wakes finds the flag.
        FStop = true;
    }
    FSem.Release();
}

bool TAudioProcessor::Stopped() const
{
    std::lock_guard g(FLock);
    return FStop;
}

void TAudioProcessor::LinkRecording(TAviRecorder *rec)
{
    std::lock_guard g(FLock);
    FRecording = rec;
}

void TAudioProcessor::UnlinkRecording()
{
    std::lock_guard g(FLock);
    // WaitBlock writes to the recorder under this lock, so once this returns no such write is
    // under way and the recorder can be closed.
    FRecording = nullptr;
}

int TAudioProcessor::QueuedCount() const
{
    std::lock_guard g(FLock);
    return FSlots.Queued();
}

bool TAudioProcessor::OnPacket(const uint8_t *data, size_t length)
{
    if (length < kAudioPacketBytes)
        return false;
    MediaPacketHeader h;
    if (!ParseMediaHeader(data, length, h))
        return false;
    if (h.type != 1 || h.total > 1024 || h.fragmentIndex != 1 || h.fragmentCount != h.fragmentIndex ||
        h.fragmentSize != kAudioBlockSamples)
        return false;
    {
        std::lock_guard g(FLock);
        const int slot = FStop ? -1 : FSlots.TakeFree();
        if (slot < 0)
            return false;
        TBlock &b = FPool[slot];
        MuLawDecodeBlock(data + kMediaHeaderSize, b.Samples, kAudioBlockSamples);
        b.Time = h.time;
        b.Sequence = h.sequence;
        b.FragCount = h.fragmentCount;
        b.Type = h.type;
        b.Bytes = kAudioBlockBytes;
        FSlots.Push(slot);
    }
    FSem.Release();
    return true;
}

bool TAudioProcessor::WaitBlock(TPlayed &out, int timeoutMs, bool *timedOut)
{
    if (timedOut)
        *timedOut = false;
    for (;;) {
        if (timeoutMs < 0) {
            FSem.Acquire();
        } else if (!FSem.TryAcquireFor(std::chrono::milliseconds(timeoutMs))) {
            if (timedOut)
                *timedOut = true;
            return false;
        }
        std::lock_guard g(FLock);
        if (FStop)
            return false;
        // With three blocks waiting a wake-up is used up and delivers nothing; the fourth packet
        // frees the first block. The lock is dropped before the next wait.
        if (FSlots.Queued() <= kReserve || FPool[FSlots.Front()].Bytes < kAudioBlockBytes)
            continue;
        const int idx = FSlots.Pop();
        const TBlock &b = FPool[idx];
        std::memcpy(out.Samples, b.Samples, kAudioBlockBytes);
        out.Bytes = kAudioBlockBytes;
        out.Sequence = b.Sequence;
        out.Level = AudioBlockLevel(out.Samples, out.Bytes);
        if (FRecording)
            FRecording->WriteAudio(TAviStream::ReceivedAudio, out.Samples, out.Bytes);
        FSlots.GiveFree(idx);
        return true;
    }
}

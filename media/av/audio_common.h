// Pieces shared by the audio, microphone and recording classes: result
// codes, the level meter, the slot queue, GStreamer start-up and the checks.
// The packet header, the millisecond tick and the bounded semaphore come
// from the library's base (media_packet.h, media_util.h).
#pragma once

#include <array>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "media_packet.h"
#include "media_util.h"

typedef struct _GstElement GstElement;

// Results handed back through the library's exports: 0 success, 1 "done but
// not complete / nothing to do", negative values are media failures (the
// values the hosts already know from the Windows build).
constexpr int32_t kMediaOk = 0;
constexpr int32_t kMediaFalse = 1;
constexpr int32_t kMediaFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kMediaPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kMediaUnexpected = static_cast<int32_t>(0x8000FFFFu);
constexpr int32_t kMediaNoCaptureDevice = static_cast<int32_t>(0x80040217u);

// Graph event codes given to the hosts' event call-backs.
constexpr int32_t kMediaEventComplete = 0x01;    // end of stream
constexpr int32_t kMediaEventErrorAbort = 0x03;  // first parameter: result

// Audio format used everywhere: PCM, mono, 8000 Hz, 16-bit signed LE.
constexpr int kAudioRate = 8000;
constexpr int kAudioBlockSamples = 64;                       // 8 ms
constexpr size_t kAudioBlockBytes = kAudioBlockSamples * 2;  // 128

// Mean absolute sample value of a block of 16-bit samples, as the meters
// report it: (sum of |s| * 2) / byteCount with integer division, 0 for an
// empty block. A block of -32768 gives 32768.
uint32_t AudioBlockLevel(const int16_t *samples, size_t byteCount);

// Slots 0..N-1 of a preallocated pool, each either free or queued: the free
// ones on a stack (the slot freed last is taken first), the queued ones in
// arrival order. Nothing is allocated after construction.
template <int N>
class TSlotQueue {
public:
    TSlotQueue() { Reset(); }
    void Reset()
    {
        FHead = 0;
        FQueued = 0;
        for (int i = 0; i < N; ++i)
            FFree[i] = N - 1 - i;  // slot 0 is taken first
        FFreeCount = N;
    }
    // A free slot, or -1 when all are queued.
    int TakeFree() { return FFreeCount > 0 ? FFree[--FFreeCount] : -1; }
    void GiveFree(int slot) { FFree[FFreeCount++] = slot; }
    void Push(int slot)
    {
        FQueue[(FHead + FQueued) % N] = slot;
        ++FQueued;
    }
    // The oldest queued slot, or -1.
    int Front() const { return FQueued > 0 ? FQueue[FHead] : -1; }
    int Pop()
    {
        const int slot = Front();
        if (slot >= 0) {
            FHead = (FHead + 1) % N;
            --FQueued;
        }
        return slot;
    }
    int Queued() const { return FQueued; }

private:
    std::array<int, N> FQueue{};
    std::array<int, N> FFree{};
    int FHead = 0;
    int FQueued = 0;
    int FFreeCount = 0;
};

constexpr size_t kAudioPacketBytes = kMediaHeaderSize + kAudioBlockSamples;  // 90

// Initialises GStreamer once per process; false (with the reason) when it
// cannot start.
bool MediaGstInit(std::string *error = nullptr);

// Takes a pipeline to NULL, detaches its bus handler and frees it; the
// pointer becomes null. Nothing happens for a null pipeline.
void MediaReleasePipeline(GstElement *&pipeline);

// Environment variables that let tests replace the devices:
//   MEDIAWEAVE_AUDIO_SINK  "fake" | "wav:<path>" | an element name; else the
//                          automatic audio sink.
//   MEDIAWEAVE_MIC_SOURCE  "wav:<path>" | "tone[:<hz>]" | "none" | an element
//                          name; else the first capture device found.
constexpr const char *kAudioSinkEnv = "MEDIAWEAVE_AUDIO_SINK";
constexpr const char *kMicSourceEnv = "MEDIAWEAVE_MIC_SOURCE";

// Answer of the platform checks (CheckAudioRender, CheckMicCapture): Ok, or
// the Debian package whose absence makes the component missing (empty when
// the software is there but no device answers) and a line for the log.
struct TMediaCheck {
    bool Ok = false;
    std::string MissingPackage;
    std::string Detail;
};

// Checks that every factory exists; on the first missing one fills check
// with its package and answers false.
struct TGstFactoryNeed {
    const char *Factory;
    const char *Package;
};
bool MediaCheckFactories(const TGstFactoryNeed *needs, size_t count, TMediaCheck &check);

// Starts GStreamer for a check; false (check filled) when it cannot.
bool MediaCheckGst(TMediaCheck &check);

// True when at least one of the factories exists.
bool MediaAnyFactory(std::initializer_list<const char *> factories);

// The received-audio queue of a channel: a run of datagrams (fuzzinput.h)
// queued and played as the player takes them. The queue never holds more
// than its blocks, and a block played is one block of samples.

#include "audio_processor.h"
#include "fuzzinput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TAudioProcessor processor;
    processor.Reset();
    TAudioProcessor::TPlayed played;
    for (const TFuzzChunk &c : SplitFuzzInput(data, size)) {
        processor.OnPacket(c.Data, c.Size);
        if (processor.QueuedCount() > TAudioProcessor::kBlocks)
            std::abort();
        if (c.Size % 2 == 0 && processor.WaitBlock(played, 0) && played.Bytes != kAudioBlockBytes)
            std::abort();
    }
    while (processor.WaitBlock(played, 0)) {
        if (played.Bytes != kAudioBlockBytes)
            std::abort();
    }
    if (processor.QueuedCount() > TAudioProcessor::kReserve)
        std::abort();
    return 0;
}

// Video reassembly: a run of datagrams (fuzzinput.h) into one channel's
// frame buffers, the frames taken as the source takes them. A frame handed
// on stays inside the buffer and never exceeds the decoder's size.

#include "fuzzinput.h"
#include "video_processor.h"

#include <cstdlib>

namespace {

constexpr size_t kDecoderFrameBytes = 352 * 288 * 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The buffers are large: one processor serves every input, reset as at
    // each video start.
    static CVideoPackProcessor processor(kDecoderFrameBytes);
    processor.Reset();
    const auto take = [](const VideoFrameView &v) {
        if (v.length > kDecoderFrameBytes || v.data == nullptr)
            std::abort();
        // Touches every byte handed on, so that the sanitizer sees any
        // read outside the buffer.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < v.length; ++i)
            sum = uint8_t(sum + v.data[i]);
    };
    for (const TFuzzChunk &c : SplitFuzzInput(data, size)) {
        processor.Process(c.Data, c.Size);
        // Now and then the source catches up in the middle of a burst.
        if (c.Size % 3 == 0)
            processor.TryTake(take);
    }
    while (processor.TryTake(take)) {
    }
    if (processor.QueuedCount() > CVideoPackProcessor::kFrameCount)
        std::abort();
    return 0;
}

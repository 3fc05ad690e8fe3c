// The header of every media datagram and the fragment check of the video
// reassembly: a header that reads writes back into the same 26 bytes, and
// an accepted fragment lies inside the frame buffer.

#include "media_packet.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MediaPacketHeader h;
    if (!ParseMediaHeader(data, size, h))
        return 0;
    uint8_t written[kMediaHeaderSize];
    WriteMediaHeader(h, written);
    if (std::memcmp(written, data, kMediaHeaderSize) != 0)
        std::abort();
    if (IsAcceptableVideoFragment(h, size)) {
        const uint64_t end = uint64_t(h.fragmentIndex - 1) * h.fragmentStride + (size - kMediaHeaderSize);
        if (h.fragmentIndex < 1 || h.fragmentIndex > kMaxFragments || end > kMaxVideoFrameBytes)
            std::abort();
    }
    return 0;
}

// Received device datagrams through the frame checks: a frame that passes
// them decodes to a command that builds back into the same frame, one that
// fails them decodes to nothing.

#include "datagram.h"
#include "fuzzqt.h"
#include "udpcmd.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteString frame = FuzzBytes(data, size);
    const bool checked = CheckFrame(frame);
    const std::unique_ptr<TUDPCmd> cmd = FrameToCmd(frame);
    if (checked != bool(cmd))
        std::abort();
    if (RefusalIdOf(frame).has_value() != (size >= size_t(kRefusalMinSize)))
        std::abort();
    if (ControlFrameType(frame) && size != size_t(kControlFrameSize))
        std::abort();
    if (!cmd)
        return 0;

    // Bytes 1 and 4..7 are not checked; the builder takes them as given,
    // and writes its own marker in byte 3.
    const uint32_t dest =
        uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7];
    std::optional<ByteString> rebuilt = BuildFrame(data[1], *cmd, IPToText(dest));
    if (!rebuilt)
        std::abort();
    (*rebuilt)[3] = frame[3];
    if (*rebuilt != frame)
        std::abort();
    return 0;
}

// The handset's serial frames as the link receives them: the un-escaping,
// the checks and the command classes of received frames.

#include "fuzzqt.h"
#include "handsetcmd.h"
#include "handsetframe.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteString received = FuzzBytes(data, size);
    if (HSFrame::UnescapedLength(received) > received.size())
        std::abort();
    (void)HSFrame::LengthValue(received);
    const std::optional<ByteString> frame = HSFrame::Parse(received);
    if (!frame)
        return 0;
    if (!HSFrame::Check(*frame) || uint8_t(frame->back()) != HSFrame::ETX)
        std::abort();
    if (std::unique_ptr<THSBaseCmd> cmd = HSFrameToCmd(*frame)) {
        if (cmd->FCmdData != HSFrame::Data(*frame))
            std::abort();
    }
    return 0;
}

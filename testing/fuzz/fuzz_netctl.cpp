// Network-controller messages from the configuration port: whatever arrives,
// the decoder answers a message or nothing, and never throws.

#include "fuzzqt.h"
#include "x470configmsg.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteString datagram = FuzzBytes(data, size);
    if (!IsX470ConfigMsg(datagram))
        return 0;
    const std::unique_ptr<TX470ConfigMsg> msg = DecodeX470ConfigMsg(datagram, QStringLiteral("127.0.0.5"));
    if (!msg)
        return 0;
    if (msg->FMsgData != datagram)
        std::abort();
    if (auto *search = dynamic_cast<TX470ConfigMsg_Search *>(msg.get())) {
        // The texts come from the value tables; an index outside one is "".
        if (search->FCommBaudStr != X470BaudText(search->FCommBaud) ||
            search->FCommTypeStr != X470CommTypeText(search->FCommType) ||
            search->FAudioTimeOutStr != X470TimeOutText(search->FAudioTimeOut) ||
            search->FVideoTimeOutStr != X470TimeOutText(search->FVideoTimeOut))
            std::abort();
    }
    return 0;
}

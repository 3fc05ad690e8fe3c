// The transport's receive path with every command set registered, as the
// receive threads drive it: control frames, network-controller messages,
// command frames with their acknowledgement or refusal, payload decoding,
// the trace lines and the queues. An input holds one or more datagrams
// (fuzzinput.h). Whatever the transport sends goes to a socket of this
// program on loopback.

#include "dmdataparse.h"
#include "dwdataparse.h"
#include "fuzzinput.h"
#include "fuzzqt.h"
#include "udptransfer.h"
#include "wardrundataparse.h"

#include <sys/socket.h>

#include <cstdlib>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

TFd &PeerSocket()
{
    static TFd peer;
    return peer;
}

TUDPCmdTransfer &Transfer()
{
    static TUDPCmdTransfer transfer([] {
        TTransferSettings s;
        s.BindIP = QStringLiteral("127.0.0.1");
        s.PeerCommandPort = s.PeerOnlinePort = s.PeerConfigPort = BoundUdpPort(PeerSocket().Get());
        s.MaxQueuedCmds = 4;
        s.MaxQueuedConfigMsgs = 4;
        s.KeepConfigMsgs = true;
        // Builds every trace line, the masking of secrets included.
        s.TraceHook = [](const QString &) {};
        return s;
    }());
    return transfer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    PeerSocket() = BindUdp(kLoopback, 0);
    if (!PeerSocket())
        std::abort();
    RegisterDMParses();
    RegisterDWParses();
    RegisterWardrunParses();
    Transfer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TUDPCmdTransfer &transfer = Transfer();
    for (const TFuzzChunk &c : SplitFuzzInput(data, size))
        transfer.ProcessData(FuzzBytes(c.Data, c.Size), QStringLiteral("127.0.0.1"));
    while (std::unique_ptr<TUDPCmd> cmd = transfer.PickCmd()) {
        if (cmd->FFromIP != QStringLiteral("127.0.0.1"))
            std::abort();
    }
    while (transfer.PickConfigMsg()) {
    }
    char buffer[2048];
    while (::recv(PeerSocket().Get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    return 0;
}

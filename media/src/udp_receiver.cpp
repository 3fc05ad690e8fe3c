/*
 * Receives the datagrams of one UDP port on a loop thread and passes each to the processors
 * registered for its sender. Start opens the socket before the loop that uses it, and Stop ends
 * the loop before closing it. Register and Unregister may run meanwhile, because the table is read
 * and changed under lock_.
 */
#include "udp_receiver.h"

#include <arpa/inet.h>

#include "media_packet.h"
#include "media_util.h"
#include "medialog.h"

namespace {
// Both buffers of a receive socket: room for a burst of video fragments.
constexpr int kSocketBufferBytes = 131072;
}  // namespace

CUDPReceiver::CUDPReceiver(uint16_t port) : port_(port) {}

CUDPReceiver::~CUDPReceiver()
{
    Stop();
}

bool CUDPReceiver::Start()
{
    if (loop_.Running())
        return true;
    socket_ = OpenBoundUdpSocket(port_);
    if (!socket_)
        return false;
    SetUdpBuffers(socket_.Get(), kSocketBufferBytes);
    boundPort_ = BoundUdpPort(socket_.Get());
    // An oversize datagram is skipped, not handed on cut.
    const bool started = loop_.Start({socket_.Get()}, kMaxDatagram, [this](const TUdpDatagram &d) {
        // The sender arrives in host byte order, while the table holds network order.
        if (d.FullSize > 0 && d.FullSize <= d.Size)
            Dispatch(in_addr{htonl(d.From)}, d.Data, d.Size);
    });
    if (!started) {
        MW_WARNING("the receive thread of port %u cannot start", unsigned(port_));
        socket_.Reset();
    }
    return started;
}

void CUDPReceiver::Stop()
{
    loop_.Stop();
    // Only now, with no thread left to use it.
    socket_.Reset();
}

bool CUDPReceiver::Register(int index, const char *addressText, CBasePackProcessor *processor)
{
    if (index < 0 || index >= kChannelCount)
        return false;
    in_addr a{};
    const bool ok = ParseAddressText(addressText, a);
    std::lock_guard<std::mutex> g(lock_);
    Entry &e = table_[size_t(index)];
    // Text that does not parse clears whatever the entry held before. A null processor with a good
    // address returns true but leaves the entry disabled.
    e.address = ok ? a.s_addr : 0;
    e.processor = ok ? processor : nullptr;
    e.enabled = ok && processor != nullptr;
    return ok;
}

void CUDPReceiver::Unregister(int index)
{
    if (index < 0 || index >= kChannelCount)
        return;
    // Dispatch holds this lock through its Process calls, so this waits for one under way; calling
    // it from inside Process would deadlock.
    std::lock_guard<std::mutex> g(lock_);
    table_[size_t(index)] = Entry{};
}

void CUDPReceiver::Dispatch(in_addr source, const uint8_t *data, size_t length)
{
    std::lock_guard<std::mutex> g(lock_);
    // No stop at the first match: several channels may share one sender address.
    for (const Entry &e : table_) {
        if (e.enabled && e.processor != nullptr && e.address == source.s_addr)
            e.processor->Process(data, length);
    }
}

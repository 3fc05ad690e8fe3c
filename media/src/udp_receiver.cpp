#include "udp_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "media_packet.h"
#include "media_util.h"
#include "medialog.h"

CUDPReceiver::CUDPReceiver(uint16_t port) : port_(port) {}

CUDPReceiver::~CUDPReceiver()
{
    Stop();
}

bool CUDPReceiver::Start()
{
    if (thread_.joinable())
        return true;
    socket_ = OpenBoundUdpSocket(port_);
    if (socket_ < 0)
        return false;
    int size = 131072;
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(socket_, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        boundPort_ = ntohs(sa.sin_port);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        close(socket_);
        socket_ = -1;
        return false;
    }
    // Cleared before the thread exists, so a Stop that comes at once is not
    // lost by the thread clearing the flag late.
    stop_ = false;
    try {
        thread_ = std::thread(&CUDPReceiver::Run, this);
    } catch (const std::exception &e) {
        MW_WARNING("a receive thread cannot start: %s", e.what());
        stop_ = true;
        close(socket_);
        close(wakeFd_);
        socket_ = wakeFd_ = -1;
        return false;
    }
    return true;
}

void CUDPReceiver::Stop()
{
    stop_ = true;
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t w = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // Only now, with no thread left to use them.
    if (socket_ >= 0)
        close(socket_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
    socket_ = wakeFd_ = -1;
}

bool CUDPReceiver::Register(int index, const char *addressText, CBasePackProcessor *processor)
{
    if (index < 0 || index >= kChannelCount)
        return false;
    in_addr a{};
    const bool ok = ParseAddressText(addressText, a);
    std::lock_guard<std::mutex> g(lock_);
    Entry &e = table_[size_t(index)];
    e.address = ok ? a.s_addr : 0;
    e.processor = ok ? processor : nullptr;
    e.enabled = ok && processor != nullptr;
    return ok;
}

void CUDPReceiver::Unregister(int index)
{
    if (index < 0 || index >= kChannelCount)
        return;
    std::lock_guard<std::mutex> g(lock_);
    table_[size_t(index)] = Entry{};
}

void CUDPReceiver::Dispatch(in_addr source, const uint8_t *data, size_t length)
{
    std::lock_guard<std::mutex> g(lock_);
    for (const Entry &e : table_) {
        if (e.enabled && e.processor != nullptr && e.address == source.s_addr)
            e.processor->Process(data, length);
    }
}

void CUDPReceiver::Run()
{
    uint8_t buffer[kMaxDatagram];
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop_) {
        const int r = poll(fds, 2, -1);
        if (stop_)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLERR)) == 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC reports the datagram's real length, so an oversize one is
        // recognised and skipped instead of being handed on cut.
        const ssize_t n = recvfrom(socket_, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (stop_)
            break;
        if (n <= 0 || size_t(n) > sizeof buffer)
            continue;
        Dispatch(from.sin_addr, buffer, size_t(n));
    }
}

#include "udpio.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

void TFd::Reset(int fd)
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
}

sockaddr_in UdpAddress(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

TFd BindUdp(uint32_t address, uint16_t port, bool fallBackToAny)
{
    TFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fd;
    sockaddr_in a = UdpAddress(address, port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fallBackToAny && errno == EADDRNOTAVAIL && address != 0) {
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
            return fd;
    }
    const int err = errno;
    fd.Reset();
    errno = err;
    return fd;
}

uint16_t BoundUdpPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool IsLocalUdpAddress(uint32_t address)
{
    return address != 0 && bool(BindUdp(address, 0));
}

void SetUdpBuffers(int fd, int bytes)
{
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int SendUdp(int fd, uint32_t address, uint16_t port, const void *data, size_t size, int flags)
{
    const sockaddr_in to = UdpAddress(address, port);
    const ssize_t n =
        ::sendto(fd, data, size, MSG_NOSIGNAL | flags, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (n < 0)
        return errno;
    return size_t(n) == size ? 0 : EMSGSIZE;
}

size_t SendUdpMany(int fd, const TUdpOutgoing *datagrams, size_t count, int flags)
{
    constexpr size_t kPerCall = 16;
    size_t done = 0;
    while (done < count) {
        const size_t n = std::min(count - done, kPerCall);
        mmsghdr msgs[kPerCall];
        iovec iov[kPerCall];
        sockaddr_in to[kPerCall];
        for (size_t i = 0; i < n; ++i) {
            const TUdpOutgoing &d = datagrams[done + i];
            to[i] = UdpAddress(d.Address, d.Port);
            iov[i] = {const_cast<void *>(d.Data), d.Size};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = &to[i];
            msgs[i].msg_hdr.msg_namelen = sizeof to[i];
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(fd, msgs, unsigned(n), MSG_NOSIGNAL | flags);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return done;
        }
        if (sent == 0)
            return done;
        for (int i = 0; i < sent; ++i) {
            if (msgs[i].msg_len != iov[i].iov_len) {
                errno = EMSGSIZE;
                return done;
            }
            ++done;
        }
    }
    return done;
}

// ---- receive loop -------------------------------------------------------------

bool TUdpReceiveLoop::Start(std::vector<int> sockets, size_t bufferSize, THandler onDatagram,
                            TBeforeWait beforeWait)
{
    if (FThread.joinable())
        return true;
    FWake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!FWake)
        return false;
    FSockets = std::move(sockets);
    FOnDatagram = std::move(onDatagram);
    FBeforeWait = std::move(beforeWait);
    // Set before the thread exists, so that a Stop at once is not lost by
    // the thread clearing the flag late.
    FStopping = false;
    FRunning = true;
    try {
        FThread = std::thread([this, bufferSize] {
            std::vector<uint8_t> buffer(bufferSize * kDatagramsPerCall);
            Run(buffer);
        });
    } catch (const std::system_error &e) {
        FRunning = false;
        errno = e.code().value();
        return false;
    }
    return true;
}

void TUdpReceiveLoop::Wake()
{
    const uint64_t one = 1;
    if (FWake) {
        [[maybe_unused]] const ssize_t n = ::write(FWake.Get(), &one, sizeof one);
    }
}

void TUdpReceiveLoop::Stop()
{
    if (!FThread.joinable())
        return;
    FStopping = true;
    Wake();
    FThread.join();
    FWake.Reset();
}

bool TUdpReceiveLoop::Drain(size_t index, std::vector<uint8_t> &buffer)
{
    // Several datagrams per call; a call that fills fewer slots than it has
    // found the socket empty (what comes later wakes the next poll).
    const size_t size = buffer.size() / kDatagramsPerCall;
    mmsghdr msgs[kDatagramsPerCall];
    iovec iov[kDatagramsPerCall];
    sockaddr_in from[kDatagramsPerCall];
    for (;;) {
        for (size_t i = 0; i < kDatagramsPerCall; ++i) {
            iov[i] = {buffer.data() + i * size, size};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        // MSG_TRUNC reports each datagram's real length, so that an
        // oversize one is recognised instead of being handed on cut.
        const int n = ::recvmmsg(FSockets[index], msgs, kDatagramsPerCall, MSG_TRUNC | MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EINTR || errno == ECONNREFUSED)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        for (int i = 0; i < n && !FStopping; ++i) {
            TUdpDatagram d;
            d.Data = static_cast<const uint8_t *>(iov[i].iov_base);
            d.FullSize = msgs[i].msg_len;
            d.Size = std::min(d.FullSize, size);
            d.From = ntohl(from[i].sin_addr.s_addr);
            d.FromPort = ntohs(from[i].sin_port);
            d.Socket = index;
            FOnDatagram(d);
        }
        if (FStopping || size_t(n) < kDatagramsPerCall)
            return true;
    }
}

void TUdpReceiveLoop::Run(std::vector<uint8_t> &buffer)
{
    std::vector<pollfd> fds;
    for (int fd : FSockets)
        fds.push_back({fd, POLLIN, 0});
    fds.push_back({FWake.Get(), POLLIN, 0});
    const size_t wake = fds.size() - 1;
    while (!FStopping) {
        const int timeout = FBeforeWait ? FBeforeWait() : -1;
        for (auto &p : fds)
            p.revents = 0;
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ++FWakeups;
        if (fds[wake].revents) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = ::read(FWake.Get(), &value, sizeof value);
        }
        if (FStopping)
            break;
        bool failed = false;
        for (size_t i = 0; i < wake && !failed; ++i)
            if (fds[i].revents & (POLLIN | POLLERR))
                failed = !Drain(i, buffer);
        if (failed)
            break;
    }
    FRunning = false;
}

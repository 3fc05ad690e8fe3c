#include "udpio.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/epoll.h>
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
    FEpoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!FWake || !FEpoll)
        return false;
    // The socket's index in the event's data; the wake-up descriptor is the
    // one past the sockets.
    for (size_t i = 0; i <= sockets.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        if (::epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, i < sockets.size() ? sockets[i] : FWake.Get(), &e) != 0)
            return false;
    }
    FSockets = std::move(sockets);
    FOnDatagram = std::move(onDatagram);
    FBeforeWait = std::move(beforeWait);
    FBuffer.assign(bufferSize * kDatagramsPerCall, 0);
    // Set before the thread exists, so that a Stop at once is not lost by
    // the thread clearing the flag late.
    FStopping = false;
    FRunning = true;
    try {
        FThread = std::thread([this] { Run(); });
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
    {
        // A borrower must have given the socket back before the owner may
        // close it.
        std::unique_lock lend(FLendLock);
        if (FLent != kNotLent) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(FLentWake, &one, sizeof one);
        }
        FGivenBack.wait(lend, [this] { return FLent == kNotLent; });
    }
    FThread.join();
    FWake.Reset();
    FEpoll.Reset();
}

bool TUdpReceiveLoop::Borrow(size_t index, int wakeFd)
{
    std::lock_guard lend(FLendLock);
    if (FStopping || !FRunning || FLent != kNotLent || index >= FSockets.size())
        return false;
    // Out of the loop's wait altogether (a socket left in it with no events
    // would still report its errors, again and again).
    if (::epoll_ctl(FEpoll.Get(), EPOLL_CTL_DEL, FSockets[index], nullptr) != 0)
        return false;
    FLentWake = wakeFd;
    FLent = index;
    return true;
}

void TUdpReceiveLoop::GiveBack()
{
    std::lock_guard lend(FLendLock);
    const size_t index = FLent.exchange(kNotLent);
    if (index == kNotLent)
        return;
    FLentWake = -1;
    // Back in the wait: datagrams that came since wake the loop at once.
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = index;
    if (::epoll_ctl(FEpoll.Get(), EPOLL_CTL_ADD, FSockets[index], &e) != 0) {
        // The loop can no longer hear this socket: it ends, as on a socket
        // failure.
        FStopping = true;
        Wake();
    }
    FGivenBack.notify_all();
}

TUdpReceiveLoop::TBorrowedRead TUdpReceiveLoop::ReadBorrowed(std::chrono::steady_clock::time_point deadline)
{
    const size_t index = FLent.load();
    if (FStopping || index == kNotLent)
        return TBorrowedRead::Ended;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero())
        return TBorrowedRead::TimedOut;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{time_t(seconds.count()), long(std::chrono::nanoseconds(left - seconds).count())};
    pollfd fds[2] = {{FSockets[index], POLLIN, 0}, {FLentWake, POLLIN, 0}};
    const int ready = ::ppoll(fds, 2, &timeout, nullptr);
    if (ready < 0)
        return errno == EINTR ? TBorrowedRead::Woken : TBorrowedRead::Ended;
    if (ready == 0)
        return TBorrowedRead::TimedOut;
    if (FStopping)
        return TBorrowedRead::Ended;
    if (fds[1].revents) {
        uint64_t value;
        [[maybe_unused]] const ssize_t n = ::read(FLentWake, &value, sizeof value);
    }
    if (!(fds[0].revents & (POLLIN | POLLERR)))
        return TBorrowedRead::Woken;
    // One call's worth: a borrower that waits for its own answer looks for
    // it between batches, even while a flood keeps the socket full.
    std::lock_guard read(FReadLock);
    return Drain(index, true) ? TBorrowedRead::Read : TBorrowedRead::Ended;
}

bool TUdpReceiveLoop::Drain(size_t index, bool once)
{
    // Several datagrams per call; a call that fills fewer slots than it has
    // found the socket empty (what comes later wakes the next wait).
    const size_t size = FBuffer.size() / kDatagramsPerCall;
    mmsghdr msgs[kDatagramsPerCall];
    iovec iov[kDatagramsPerCall];
    sockaddr_in from[kDatagramsPerCall];
    for (;;) {
        for (size_t i = 0; i < kDatagramsPerCall; ++i) {
            iov[i] = {FBuffer.data() + i * size, size};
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
        // A socket lent meanwhile is the borrower's from the next batch on:
        // a flood must not keep the loop on it, and the borrower from it.
        if (once || FStopping || FLent.load() == index || size_t(n) < kDatagramsPerCall)
            return true;
    }
}

void TUdpReceiveLoop::Run()
{
    const size_t wake = FSockets.size();
    constexpr int kEventsPerWait = 8;
    epoll_event events[kEventsPerWait];
    while (!FStopping) {
        const int timeout = FBeforeWait ? FBeforeWait() : -1;
        const int n = ::epoll_wait(FEpoll.Get(), events, kEventsPerWait, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ++FWakeups;
        for (int i = 0; i < n; ++i)
            if (events[i].data.u64 == wake) {
                uint64_t value;
                [[maybe_unused]] const ssize_t r = ::read(FWake.Get(), &value, sizeof value);
            }
        if (FStopping)
            break;
        bool failed = false;
        for (int i = 0; i < n && !failed; ++i) {
            const size_t index = size_t(events[i].data.u64);
            if (index == wake || !(events[i].events & (EPOLLIN | EPOLLERR)))
                continue;
            std::lock_guard read(FReadLock);
            // Lent after this wait reported it: the borrower reads it.
            if (FLent != index)
                failed = !Drain(index);
        }
        if (failed)
            break;
    }
    FRunning = false;
}

#pragma once
// UDP sockets the suite's one way, with POSIX and standard types only (the
// media library links no Qt): a descriptor that closes itself, binding
// without SO_REUSEADDR (a second program must not share our ports),
// sending without SIGPIPE, and the receive loop that blocks in epoll_wait() with
// an eventfd to wake it on stop. After each wake-up the loop drains every
// ready socket, several datagrams per call, so a burst of datagrams costs
// one wait and a few calls, not two calls each.
//
// Addresses and ports are in host byte order; address 0 means all
// addresses of this machine.

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// A file descriptor that closes itself. Move-only.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    TFd(TFd &&other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd &operator=(TFd &&other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.FFd, -1));
        return *this;
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    ~TFd() { Reset(); }

    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    int Release() { return std::exchange(FFd, -1); }
    // Closes the descriptor held (if any) and takes fd.
    void Reset(int fd = -1);

private:
    int FFd = -1;
};

// A UDP socket bound to address:port (port 0: the system picks one); with
// fallBackToAny, an address that is not on this machine binds all
// addresses instead. An empty TFd with errno set on failure.
TFd BindUdp(uint32_t address, uint16_t port, bool fallBackToAny = false);
// The port a socket is bound to (0 when it cannot be read).
uint16_t BoundUdpPort(int fd);
// Whether address is one of this machine's (it can be bound).
bool IsLocalUdpAddress(uint32_t address);
// Both socket buffers of a socket, in bytes (best effort).
void SetUdpBuffers(int fd, int bytes);
// One datagram, never raising SIGPIPE: 0 when it went whole, else the
// error code (EMSGSIZE for a short send). flags add to sendto's (for
// example MSG_DONTWAIT).
int SendUdp(int fd, uint32_t address, uint16_t port, const void *data, size_t size, int flags = 0);
sockaddr_in UdpAddress(uint32_t address, uint16_t port);

// One datagram of SendUdpMany.
struct TUdpOutgoing {
    uint32_t Address = 0;
    uint16_t Port = 0;
    const void *Data = nullptr;
    size_t Size = 0;
};
// Several datagrams on one socket, in order, in as few system calls as the
// system allows (sendmmsg): a peer that answers with two datagrams at once
// costs one call. The number of datagrams that went whole, counted from the
// first; it stops at the first that fails (errno set).
size_t SendUdpMany(int fd, const TUdpOutgoing *datagrams, size_t count, int flags = 0);

struct TUdpDatagram {
    const uint8_t *Data = nullptr;
    size_t Size = 0;      // the bytes in Data
    size_t FullSize = 0;  // the datagram's own length: more than Size when it was cut
    uint32_t From = 0;
    uint16_t FromPort = 0;
    size_t Socket = 0;  // index of the socket it came in on
};

// A thread that receives on a set of sockets (the caller's; it keeps
// them) until Stop().
//
// Another thread may borrow one of the sockets for a while (Borrow): a
// sender that waits for its peer's answer reads the socket itself, so that
// the answer wakes the sender at once instead of the loop's thread, which
// would then have to wake the sender in turn. One borrower at a time; while
// it reads, the loop's wait no longer reports that socket, and whoever reads
// a datagram hands it to the same handler under one lock, so every datagram
// is handled once and in the order it came. The loop keeps its other
// sockets and its timed work meanwhile, and reads what came since as soon
// as the socket is given back.
class TUdpReceiveLoop {
public:
    // Runs on the loop's thread; must not throw (no exception leaves a
    // thread body).
    using THandler = std::function<void(const TUdpDatagram &)>;
    // Runs on the loop's thread before each wait and answers how long the
    // wait may last in milliseconds (-1: until a datagram or a wake-up); for
    // timed work of the loop's owner.
    using TBeforeWait = std::function<int()>;

    TUdpReceiveLoop() = default;
    ~TUdpReceiveLoop() { Stop(); }
    TUdpReceiveLoop(const TUdpReceiveLoop &) = delete;
    TUdpReceiveLoop &operator=(const TUdpReceiveLoop &) = delete;

    // false when the thread cannot start (errno set).
    bool Start(std::vector<int> sockets, size_t bufferSize, THandler onDatagram, TBeforeWait beforeWait = {});
    // Wakes and joins the thread; safe to repeat.
    void Stop();
    // Makes the thread run beforeWait again now.
    void Wake();
    // False once the thread has ended (stopped, or a socket failed).
    bool Running() const { return FRunning.load(); }
    // How often the thread has come out of its wait so far.
    uint64_t Wakeups() const { return FWakeups.load(); }

    // The calling thread takes socket index over from the loop. wakeFd (the
    // caller's eventfd, non-blocking) ends a ReadBorrowed early when written
    // to; Stop writes to it as well. False when the loop is not running, is
    // stopping, or has lent a socket already (the caller then waits as it
    // would without borrowing).
    bool Borrow(size_t index, int wakeFd);
    enum class TBorrowedRead {
        Read,      // datagrams were handled (on the calling thread)
        Woken,     // wakeFd was written to, or a signal came
        TimedOut,  // the deadline passed
        Ended,     // the loop stops or the socket failed: give it back
    };
    // Waits for datagrams on the borrowed socket, wakeFd or the deadline,
    // and hands the datagrams the socket holds to the handler, as many as
    // one system call reads (the rest wait for the next call, or the loop).
    TBorrowedRead ReadBorrowed(std::chrono::steady_clock::time_point deadline);
    // Hands the borrowed socket back to the loop; Stop waits for it.
    void GiveBack();

private:
    // Datagrams read by one system call at the most.
    static constexpr size_t kDatagramsPerCall = 16;
    static constexpr size_t kNotLent = size_t(-1);
    void Run();
    // Reads one socket until it is empty (once: one call's worth), under
    // FReadLock; false on a socket failure.
    bool Drain(size_t index, bool once = false);

    std::vector<int> FSockets;
    THandler FOnDatagram;
    TBeforeWait FBeforeWait;
    TFd FWake;
    TFd FEpoll;
    std::thread FThread;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FRunning{false};
    std::atomic<uint64_t> FWakeups{0};
    // Held while datagrams are read and handled, by the loop or the
    // borrower: one reader at a time, so one buffer serves both.
    std::mutex FReadLock;
    std::vector<uint8_t> FBuffer;
    // The lending: which socket is lent (kNotLent: none) and the
    // borrower's wake-up descriptor. FLent is also read under FReadLock.
    std::mutex FLendLock;
    std::condition_variable FGivenBack;
    std::atomic<size_t> FLent{kNotLent};
    int FLentWake = -1;
};

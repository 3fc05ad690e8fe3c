#pragma once
// UDP sockets the suite's one way, with POSIX and standard types only (the
// media library links no Qt): a descriptor that closes itself, binding
// without SO_REUSEADDR (a second program must not share our ports),
// sending without SIGPIPE, and the receive loop that blocks in poll() with
// an eventfd to wake it on stop. After each wake-up the loop drains every
// ready socket, several datagrams per call, so a burst of datagrams costs
// one poll and a few calls, not two calls each.
//
// Addresses and ports are in host byte order; address 0 means all
// addresses of this machine.

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // How often the thread has come out of poll() so far.
    uint64_t Wakeups() const { return FWakeups.load(); }

private:
    // Datagrams read by one system call at the most.
    static constexpr size_t kDatagramsPerCall = 16;
    void Run(std::vector<uint8_t> &buffer);
    // Reads one socket until it is empty; false on a socket failure.
    bool Drain(size_t index, std::vector<uint8_t> &buffer);

    std::vector<int> FSockets;
    THandler FOnDatagram;
    TBeforeWait FBeforeWait;
    TFd FWake;
    std::thread FThread;
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FRunning{false};
    std::atomic<uint64_t> FWakeups{0};
};

// One UDP port of the library (video 25002, audio 25003) and the table that
// routes its datagrams, by sender address, to the channels' processors.
#pragma once
#include "udpio.h"

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// What a receiver hands datagrams to.  Process runs on the receive thread
// with the receiver's table lock held, so it may take only its own short
// lock (order: receiver lock, then processor lock) and must not block.
class CBasePackProcessor {
public:
    virtual ~CBasePackProcessor() = default;
    virtual void Process(const uint8_t *data, size_t length) = 0;
};

constexpr int kChannelCount = 50;

class CUDPReceiver {
public:
    explicit CUDPReceiver(uint16_t port);
    ~CUDPReceiver();
    CUDPReceiver(const CUDPReceiver &) = delete;
    CUDPReceiver &operator=(const CUDPReceiver &) = delete;

    // Opens the socket and starts the thread; false when it does not run.
    bool Start();
    // Wakes and joins the thread, then closes the socket. Safe to repeat.
    void Stop();
    bool Running() const { return loop_.Running(); }
    uint16_t Port() const { return port_; }
    // The port actually bound (differs from Port() only for port 0).
    uint16_t BoundPort() const { return boundPort_; }

    // Entry index gets the address and processor; false (entry cleared) when
    // the text is not a dotted IPv4 address, which then matches no sender.
    bool Register(int index, const char *addressText, CBasePackProcessor *processor);
    // After it returns the entry's processor is no longer called.
    void Unregister(int index);

    // Hands one datagram to every enabled entry of the sender's address.
    virtual void Dispatch(in_addr source, const uint8_t *data, size_t length);

private:
    struct Entry {
        uint32_t address = 0;
        CBasePackProcessor *processor = nullptr;
        bool enabled = false;
    };
    const uint16_t port_;
    uint16_t boundPort_ = 0;
    TFd socket_;
    TUdpReceiveLoop loop_;  // after the socket: stops before it closes
    std::mutex lock_;
    std::array<Entry, kChannelCount> table_{};
};

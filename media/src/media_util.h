// Small shared pieces of the library: the millisecond tick, the semaphore
// the sources wait on, address texts and sockets bound to the PC address.
#pragma once
#include "udpio.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Milliseconds of a steady clock, wrapping like a 32-bit tick count.
uint32_t MediaTickMs();

// Counting semaphore whose count never exceeds its maximum: a release beyond
// it is lost, as the sources expect.
class TBoundedSemaphore {
public:
    explicit TBoundedSemaphore(int maximum) : max_(maximum) {}
    void Release();
    void Acquire();
    // false when the time ran out.
    bool TryAcquireFor(std::chrono::milliseconds timeout);
    void Drain();
    int Count();

private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_ = 0;
    int max_;
};

// Address texts from the host: at most 19 characters, dotted IPv4.
constexpr size_t kMaxAddressText = 19;
bool ParseAddressText(const char *text, in_addr &out);

// The local address the library binds and sends from (INADDR_ANY when none).
void SetMediaBindAddress(in_addr address);
in_addr MediaBindAddress();
// A UDP socket bound to the bind address and port (0 = any port); falls back
// to all addresses when the bind address is not on this machine. Empty on
// failure.
TFd OpenBoundUdpSocket(uint16_t port);

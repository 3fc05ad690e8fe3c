/*
 * Supplies the millisecond tick, a capped semaphore, address parsing and UDP sockets on a shared
 * bind address. The address is kept in an atomic, so threads may set and read it without a lock,
 * and a change affects only sockets opened afterwards.
 */
#include "media_util.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

uint32_t MediaTickMs()
{
    using namespace std::chrono;
    // The cast wraps after about 49.7 days; unsigned subtraction still works, as 5 - 4294967290
    // gives 11.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TBoundedSemaphore::Release()
{
    {
        std::lock_guard<std::mutex> g(m_);
        if (count_ >= max_)
            return;
        ++count_;
    }
    cv_.notify_one();
}

void TBoundedSemaphore::Acquire()
{
    std::unique_lock<std::mutex> g(m_);
    // The predicate guards against spurious wakeups and returns at once if a count is left.
    cv_.wait(g, [&] { return count_ > 0; });
    --count_;
}

bool TBoundedSemaphore::TryAcquireFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_for(g, timeout, [&] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

void TBoundedSemaphore::Drain()
{
    std::lock_guard<std::mutex> g(m_);
    count_ = 0;
}

int TBoundedSemaphore::Count()
{
    std::lock_guard<std::mutex> g(m_);
    return count_;
}

bool ParseAddressText(const char *text, in_addr &out)
{
    if (text == nullptr)
        return false;
    // Reads at most 20 bytes, so an overlong text yields 20 and is refused.
    const size_t n = strnlen(text, kMaxAddressText + 1);
    if (n == 0 || n > kMaxAddressText)
        return false;
    // inet_pton accepts only the four-part dotted decimal form.
    return inet_pton(AF_INET, text, &out) == 1;
}

namespace {
std::atomic<uint32_t> gBindAddress{INADDR_ANY};
}

void SetMediaBindAddress(in_addr address)
{
    gBindAddress = address.s_addr;
}

in_addr MediaBindAddress()
{
    in_addr a;
    a.s_addr = gBindAddress.load();
    return a;
}

TFd OpenBoundUdpSocket(uint16_t port)
{
    return BindUdp(ntohl(MediaBindAddress().s_addr), port, true);
}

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

int OpenBoundUdpSocket(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = MediaBindAddress();
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
        return fd;
    if (errno == EADDRNOTAVAIL && sa.sin_addr.s_addr != htonl(INADDR_ANY)) {
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            return fd;
    }
    close(fd);
    return -1;
}

/*
 * Tests whether an IPv4 host answers ICMP echo requests, and can ask the system to drop its
 * neighbour entry. PingAddress opens one socket and then sends and waits in turn; the first failed
 * send or missing reply ends the run with NoAnswer. EchoRequest and Checksum build each packet,
 * and WaitEchoReply picks the matching reply out of what the socket receives. The waits block the
 * calling thread, for about Count times TimeOutMs at the longest.
 */
#include "dmicmpping.h"

#include "devicemgrlog.h"
#include "utils.h"

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

namespace {

// Closes the descriptor on every return path of its user. Copying is deleted because two owners
// would close the same descriptor number twice.
class TSocket {
public:
    explicit TSocket(int fd) : FFd(fd) {}
    ~TSocket()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocket(const TSocket &) = delete;
    TSocket &operator=(const TSocket &) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Sums the data as 16-bit words, high byte first, and inverts the result; an odd last byte counts
// as a high byte. The bytes 08 00 00 00 00 01 00 01 sum to 0x0802 and give 0xF7FD.
uint16_t Checksum(const QByteArray &data)
{
    uint32_t sum = 0;
    for (int i = 0; i + 1 < data.size(); i += 2)
        sum += uint32_t(uint8_t(data[i])) << 8 | uint8_t(data[i + 1]);
    if (data.size() % 2)
        sum += uint32_t(uint8_t(data[data.size() - 1])) << 8;
    // Folds the carries back in. One pass may carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

QByteArray EchoRequest(uint16_t id, uint16_t seq, const QByteArray &payload)
{
    QByteArray out(8, '\0');
    out[0] = char(ICMP_ECHO);
    out[4] = char(id >> 8);
    out[5] = char(id & 0xFF);
    out[6] = char(seq >> 8);
    out[7] = char(seq & 0xFF);
    out.append(payload);
    // The sum has to be taken while bytes 2 and 3 are still zero, and after the payload is
    // appended, since it covers both.
    const uint16_t sum = Checksum(out);
    out[2] = char(sum >> 8);
    out[3] = char(sum & 0xFF);
    return out;
}

// Waits for the echo reply of seq from the address; a raw socket sees every
// ICMP message of the host (with its IP header), a datagram socket only
// those of its own identifier (without).
bool WaitEchoReply(int fd, bool raw, uint32_t from, uint16_t id, uint16_t seq, int timeOutMs)
{
    using namespace std::chrono;
    // One fixed deadline for the whole wait, so unrelated packets cannot prolong it.
    const auto end = steady_clock::now() + milliseconds(timeOutMs);
    for (;;) {
        const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char buf[1500];
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&peer), &len);
        if (n <= 0 || ntohl(peer.sin_addr.s_addr) != from)
            continue;
        int at = 0;
        if (raw) {
            // The low four bits of the first byte give the IP header length in 32-bit words: 0x45
            // means 5 * 4 = 20, so at least 28 bytes are needed to hold the ICMP header too.
            at = (uint8_t(buf[0]) & 0x0F) * 4;
            if (n < at + 8)
                continue;
        } else if (n < 8) {
            continue;
        }
        const auto *icmp = reinterpret_cast<const uint8_t *>(buf + at);
        // When the host pings itself, a raw socket also receives the request; the type check drops
        // it.
        if (icmp[0] != ICMP_ECHOREPLY)
            continue;
        const uint16_t replyID = uint16_t(icmp[4] << 8 | icmp[5]);
        const uint16_t replySeq = uint16_t(icmp[6] << 8 | icmp[7]);
        // The kernel puts its own identifier into a datagram socket's requests.
        if (replySeq == seq && (!raw || replyID == id))
            return true;
    }
}

}  // namespace

TPingResult PingAddress(const QString &ip, const TPingSettings &settings)
{
    const std::optional<uint32_t> address = ParseIPv4(ip);
    if (!address)
        return TPingResult::NoAnswer;
    bool raw = false;
    // Linux can allow this socket type to ordinary users, while the raw socket tried next needs a
    // special privilege.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0) {
        qCWarning(lcDeviceMgr) << "no ICMP socket may be opened, cannot check" << ip << std::strerror(errno);
        return TPingResult::CannotCheck;
    }
    TSocket socket(fd);
    const int ttl = settings.TTL;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    // Shared by all calls, so pings running at the same time on raw sockets can tell their replies
    // apart. It wraps from 65535 to 0.
    static std::atomic<uint16_t> nextID{uint16_t(::getpid())};
    const uint16_t id = nextID++;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(*address);
    for (int i = 0; i < settings.Count; ++i) {
        const uint16_t seq = uint16_t(i + 1);
        const QByteArray request = EchoRequest(id, seq, settings.Payload);
        if (::sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof to) != request.size())
            return TPingResult::NoAnswer;
        if (!WaitEchoReply(fd, raw, *address, id, seq, settings.TimeOutMs))
            return TPingResult::NoAnswer;
    }
    return TPingResult::Answered;
}

void FlushNeighbourCache(const QString &ip)
{
    // Only a checked address reaches the command, and as one argument.
    if (!ParseIPv4(ip))
        return;
    // Returns without waiting for the command, so the entry may still be there afterwards; only a
    // failed start is logged.
    if (!QProcess::startDetached(QStringLiteral("ip"), {QStringLiteral("neigh"), QStringLiteral("flush"),
                                                        QStringLiteral("to"), ip}))
        qCInfo(lcDeviceMgr) << "neighbour cache not flushed for" << ip;
}

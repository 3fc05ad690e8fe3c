#include "udpsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

std::optional<sockaddr_in> MakeIPv4Addr(const QString &ip, uint16_t port)
{
    const std::optional<uint32_t> host = ParseIPv4(ip);
    if (!host)
        return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(*host);
    return addr;
}

int UdpSendTo(int fd, const QString &ip, uint16_t port, const ByteString &buf)
{
    const std::optional<sockaddr_in> addr = MakeIPv4Addr(ip, port);
    if (!addr)
        return EDESTADDRREQ;
    const ssize_t n = ::sendto(fd, buf.constData(), size_t(buf.size()), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr *>(&*addr), sizeof *addr);
    if (n < 0)
        return errno;
    return n == buf.size() ? 0 : EMSGSIZE;
}

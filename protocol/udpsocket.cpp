/*
 * Parses a dotted address and sends one datagram there; unparsable text never reaches the socket.
 */
#include "udpsocket.h"

#include <cerrno>

int UdpSendTo(int fd, const QString &ip, uint16_t port, const ByteString &buf)
{
    const std::optional<uint32_t> address = ParseIPv4(ip);
    if (!address)
        return EDESTADDRREQ;
    return SendUdp(fd, *address, port, buf.constData(), size_t(buf.size()));
}

#pragma once
// Small POSIX UDP pieces shared by the transfer endpoint and the device
// simulator, so both address and send datagrams the same way.

#include "utils.h"

#include <netinet/in.h>

#include <cstdint>
#include <optional>

// Dotted IPv4 text and port -> socket address; nullopt for text that is not
// an IPv4 address.
std::optional<sockaddr_in> MakeIPv4Addr(const QString &ip, uint16_t port);

// One datagram to ip:port without SIGPIPE. 0 on success, else the error
// code (EDESTADDRREQ for a bad address, EMSGSIZE for a short send).
int UdpSendTo(int fd, const QString &ip, uint16_t port, const ByteString &buf);

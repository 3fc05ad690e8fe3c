#pragma once
// The protocol's view of the shared UDP helpers (framework/udp): dotted
// address texts and byte strings.

#include "udpio.h"
#include "utils.h"

#include <cstdint>

// One datagram to ip:port without SIGPIPE. 0 on success, else the error
// code (EDESTADDRREQ for a bad address, EMSGSIZE for a short send).
int UdpSendTo(int fd, const QString &ip, uint16_t port, const ByteString &buf);

#pragma once
// A flood of pushed commands from senders that are no devices of the
// project under test: every datagram a valid command frame (so the PC
// acknowledges, traces and queues it) with an id of its own, spread over
// many loopback addresses. Each sender listens on the device command port
// of its address, where the PC's acknowledgements come back, and at most
// Window datagrams wait for theirs at a time: the PC's socket buffer holds
// every one, so the PC handles the whole flood rather than the kernel
// dropping most of it. A datagram not acknowledged within StallMs of the
// last acknowledgement is taken as lost (a PC may drop under load), so the
// flood always ends.

#include "utils.h"

#include <QString>

#include <cstdint>

struct TUdpFlood {
    QString PcIP;
    uint16_t PcPort = 0;
    int Count = 300000;
    int Senders = 100;
    int FirstOctet = 20;  // senders 127.0.0.<FirstOctet> on
    uint8_t Code = 0;
    uint8_t SubCode = 0;
    ByteString Data;
    int Window = 64;
    int StallMs = 2000;

    struct TResult {
        int Sent = 0;
        int Acknowledged = 0;
        int Lost = 0;  // given up waiting for
        qint64 ElapsedMs = 0;
        QString Error;  // a sender that could not be set up
    };
    TResult Run() const;
};

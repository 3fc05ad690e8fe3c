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
#include <QStringList>

#include <cstdint>
#include <string>

class QRegularExpression;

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

// The lines a program wrote about a flood's senders: traced, each for one
// event or, with "(N datagrams since the last line)", for N; and counted,
// for the events since a sender's last line. Both expressions capture the
// sender's last octet first and the count second (none: one event).
struct TFloodLines {
    qint64 Traced = 0;
    qint64 Counted = 0;
    qint64 Events = 0;  // what the lines of both kinds stand for
};
TFloodLines CountFloodLines(const TUdpFlood &flood, const QStringList &lines,
                            const QRegularExpression &traced, const QRegularExpression &counted);
// The flood's and its lines' figures, for a failure's message.
std::string FloodFigures(const TUdpFlood::TResult &r, qint64 seconds, const TFloodLines &l, qsizetype lines);

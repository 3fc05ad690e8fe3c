#pragma once
// Reachability of an address by ICMP echo, and the neighbour-cache flush
// after a device changed its address. The echo goes through an unprivileged
// datagram ICMP socket where the system allows it (net.ipv4.ping_group_range),
// else through a raw socket (CAP_NET_RAW); where neither can be opened the
// answer is "cannot check" rather than a guess.

#include <QByteArray>
#include <QString>

enum class TPingResult {
    Answered,     // every request was answered
    NoAnswer,     // a request went unanswered (or could not be sent)
    CannotCheck,  // no ICMP socket of either kind may be opened here
};

struct TPingSettings {
    int Count = 4;
    int TTL = 64;
    int TimeOutMs = 10;  // per request
    QByteArray Payload = QByteArrayLiteral("IPC Ping.");
};

// Sends the echo requests one after the other and stops at the first one
// without an answer. An address that is not dotted IPv4 gives NoAnswer.
TPingResult PingAddress(const QString &ip, const TPingSettings &settings = {});

// Removes ip from the system's neighbour cache ("ip neigh flush"), without
// waiting and without reporting: where the program may not do it, the cache
// simply ages out.
void FlushNeighbourCache(const QString &ip);

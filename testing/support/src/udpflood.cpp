/*
 * Sends a fixed number of datagrams from several loopback addresses to one address and measures
 * how many are acknowledged, then counts the log lines they caused. A single loop fills a window
 * of unanswered datagrams, collects acknowledgements through epoll and writes off what stalls. The
 * line counter uses the same address range as the senders, so that lines about other addresses
 * stay out.
 */
#include "udpflood.h"

#include "datagram.h"
#include "udpsocket.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <vector>

// Window and Senders must be at least 1, or the loop could neither send nor pick a sender. An
// early return leaves the counts so far with Error set; ElapsedMs is filled only at the normal
// end.
TUdpFlood::TResult TUdpFlood::Run() const
{
    TResult r;
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<TFd> socks;
    TFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    for (int i = 0; i < Senders; ++i) {
        const QString ip = QStringLiteral("127.0.0.%1").arg(FirstOctet + i);
        TFd fd = BindUdp(*ParseIPv4(ip), kPortCommand);
        if (!fd) {
            r.Error = QStringLiteral("%1:%2 cannot be bound: %3")
                          .arg(ip)
                          .arg(kPortCommand)
                          .arg(std::strerror(errno));
            return r;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        // Holds the index into socks, which an event uses below to find its socket.
        ev.data.u32 = uint32_t(i);
        ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd.Get(), &ev);
        socks.push_back(std::move(fd));
    }
    std::vector<uint16_t> ids(size_t(Senders), 0);
    QElapsedTimer sinceAck;
    sinceAck.start();
    char buf[256];
    // Datagrams waiting for their acknowledgement.
    int waiting = 0;
    while (r.Sent < Count || waiting > 0) {
        // As many as the window takes, one sender after the other.
        while (r.Sent < Count && waiting < Window) {
            const int s = r.Sent % Senders;
            uint16_t &id = ids[size_t(s)];
            // Each sender numbers its own datagrams from 1 to 60000 and then from 1 again, so 0 is
            // never sent.
            id = uint16_t(id % 60000 + 1);
            const std::optional<ByteString> frame =
                BuildFrame(kDefaultTransCode, PcIP, Code, SubCode, id, Data);
            if (!frame || UdpSendTo(socks[size_t(s)].Get(), PcIP, PcPort, *frame) != 0) {
                r.Error = QStringLiteral("a datagram could not be sent");
                return r;
            }
            ++r.Sent;
            ++waiting;
        }
        epoll_event events[64];
        // The 50 ms limit lets the stall check below run even when nothing arrives.
        const int n = ::epoll_wait(epoll.Get(), events, 64, 50);
        for (int e = 0; e < n; ++e) {
            const int fd = socks[events[e].data.u32].Get();
            // Empties the socket until recv fails, which with MSG_DONTWAIT it also does when
            // nothing is left.
            for (;;) {
                const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got < 0)
                    break;
                const ByteString frame(buf, int(got));
                if (CheckFrame(frame) && IsAckCode(uint8_t(frame[8]), uint8_t(frame[9]))) {
                    ++r.Acknowledged;
                    // Acknowledgements are not matched to ids. A late one for a datagram already
                    // written off still counts, so Acknowledged and Lost together can exceed Sent;
                    // the floor keeps waiting from going negative.
                    waiting = qMax(waiting - 1, 0);
                    sinceAck.start();
                }
            }
        }
        // Without this, one lost datagram would keep the outer loop running for ever.
        if (waiting > 0 && sinceAck.elapsed() > StallMs) {
            // What still waits was lost: the window starts afresh.
            r.Lost += waiting;
            waiting = 0;
            sinceAck.start();
        }
    }
    r.ElapsedMs = elapsed.elapsed();
    return r;
}

TFloodLines CountFloodLines(const TUdpFlood &flood, const QStringList &lines,
                            const QRegularExpression &traced, const QRegularExpression &counted)
{
    TFloodLines l;
    for (const QString &line : lines) {
        // The traced pattern goes first, so a line that fits both counts as traced. In either
        // pattern, group 1 is the address's last octet and group 2 the number of events.
        QRegularExpressionMatch m = traced.match(line);
        const bool one = m.hasMatch();
        if (!one)
            m = counted.match(line);
        const int octet = m.captured(1).toInt();
        if (!m.hasMatch() || octet < flood.FirstOctet || octet >= flood.FirstOctet + flood.Senders)
            continue;
        ++(one ? l.Traced : l.Counted);
        // A line without a number stands for one event, and one with "7" adds seven.
        l.Events += m.captured(2).isEmpty() ? 1 : m.captured(2).toLongLong();
    }
    return l;
}

std::string FloodFigures(const TUdpFlood::TResult &r, qint64 seconds, const TFloodLines &l, qsizetype lines)
{
    // Each arg() fills the lowest marker left, so the order of the calls must follow the
    // numbering.
    return QStringLiteral("%1 sent, %2 acknowledged, %3 lost in %4 ms, %5 s to the exit; %6 traced lines, "
                          "%7 count lines, %8 events in them; %9 lines in all")
        .arg(r.Sent)
        .arg(r.Acknowledged)
        .arg(r.Lost)
        .arg(r.ElapsedMs)
        .arg(seconds)
        .arg(l.Traced)
        .arg(l.Counted)
        .arg(l.Events)
        .arg(lines)
        .toStdString();
}

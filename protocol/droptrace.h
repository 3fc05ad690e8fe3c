#pragma once
// Trace lines of the datagrams the transport drops, at most one a second
// for each sender. A flood of bad datagrams from one address (a device gone
// wrong, or someone on the network) would otherwise write a line for each
// and rotate the log's earlier lines away. The first drop from a sender is
// traced; the next ones within the second are counted, and the first drop
// after it is traced with the number of drops it stands for. What is still
// counted when the transport stops, or when a sender is forgotten, gets a
// line of its own.
//
// Senders are told apart up to kMaxSenders at a time (those quiet for a
// second are forgotten first); drops from further senders share one count.
// The clock is the tick clock (utils.h), so tests move it.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

class TDropTrace {
public:
    static constexpr uint32_t kIntervalMs = 1000;
    static constexpr int kMaxSenders = 1024;

    struct TLine {
        qint64 Count = 0;  // the drops the line stands for; 0: no line now
        QString Sender;    // fromIP, or the name of the senders beyond
    };
    // One drop from fromIP: whether a line is written for it now, and how
    // many drops it stands for (this one and those counted before it).
    // due receives the lines of forgotten senders' counts.
    TLine Drop(const QString &fromIP, QStringList &due);
    // The lines of every count not yet traced; the counts start again.
    QStringList Flush();

    // "UDP R:<ip> dropped: <why>", with the count when above one.
    static QString LineText(const QString &fromIP, const QString &why, qint64 count);
    // The line of drops counted and not traced.
    static QString CountedText(const QString &fromIP, qint64 count);

private:
    struct TSender {
        uint32_t Traced = 0;  // tick of the last line
        qint64 Counted = 0;   // drops since that line
    };
    void Forget(QStringList &due);

    std::mutex FLock;
    QHash<QString, TSender> FSenders;
    uint32_t FForgot = 0;  // tick of the last look for senders to forget
    bool FHaveForgot = false;
};

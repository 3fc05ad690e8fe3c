#pragma once
// Trace lines of the datagrams a flood is made of, a few a second for each
// sender: the datagrams the transport drops, the refusals it sends, the
// online probes it answers (one instance for each kind). A flood of them
// from one address (a device gone wrong, or someone on the network) would
// otherwise write a line for each and rotate the log's earlier lines away.
// The first lines of a sender's second are traced; the next ones within
// the second are counted, and the first one after it is traced with the
// number of events it stands for. What is still counted when the transport
// stops, or when a sender is forgotten, gets a line of its own.
//
// Senders are told apart up to kMaxSenders at a time (those quiet for a
// second are forgotten first); events from further senders share one count.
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
    // The lines of a sender's second for what a working device sends now
    // and then (refusals, online probes): only a flood is counted.
    static constexpr int kFewLines = 5;

    // lines: the lines of each sender's second; counted: the line of the
    // events counted and not traced, %1 the sender and %2 their number
    // (the default is that of the drops).
    explicit TDropTrace(int lines = 1, QString counted = QString());

    struct TLine {
        qint64 Count = 0;  // the drops the line stands for; 0: no line now
        QString Sender;    // fromIP, or the name of the senders beyond
    };
    // One event (a drop, a refusal, a probe) from fromIP: whether a line is
    // written for it now, and how many events it stands for (this one and
    // those counted before it). due receives the lines of forgotten
    // senders' counts.
    TLine Drop(const QString &fromIP, QStringList &due);
    // One event from fromIP told through write: the lines of forgotten
    // senders' counts, then the event's own when one is written now (text,
    // given the line's sender, with the count it stands for). Whether the
    // event's own line was written.
    template <typename Text, typename Write>
    bool Tell(const QString &fromIP, Text &&text, Write &&write)
    {
        QStringList due;
        const TLine line = Drop(fromIP, due);
        for (const QString &d : due)
            write(d);
        if (line.Count > 0)
            write(WithCount(text(line.Sender), line.Count));
        return line.Count > 0;
    }
    // The lines of every count not yet traced; the counts start again.
    QStringList Flush();

    // "UDP R:<ip> dropped: <why>", with the count when above one.
    static QString LineText(const QString &fromIP, const QString &why, qint64 count);
    // line, with the count when above one.
    static QString WithCount(const QString &line, qint64 count);
    // The line of events counted and not traced.
    QString CountedText(const QString &fromIP, qint64 count) const;

private:
    struct TSender {
        uint32_t Traced = 0;  // tick of the first line of its second
        int Lines = 0;        // lines in that second
        qint64 Counted = 0;   // events since the last line
    };
    void Forget(QStringList &due);

    const int FLines;
    const QString FCounted;

    std::mutex FLock;
    QHash<QString, TSender> FSenders;
    uint32_t FForgot = 0;  // tick of the last look for senders to forget
    bool FHaveForgot = false;
};

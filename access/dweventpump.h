#pragma once
// The access-control program's event pump: what its 20 ms timer runs, and
// the thread that stores what the ticks take. Each tick takes the queued
// commands in arrival order until the queue is empty or its budget is
// spent, passes each through the duplicate filter and hands the card
// passes on to the store thread; it never waits on the database, so a
// database that is slow, busy or away costs the window nothing. The store
// thread has a connection of its own: it stores what the ticks handed on
// with one statement in one transaction, and answers each pass only after
// that transaction has committed. While the database is away, or its lock
// is not given within the short wait of the store's transaction, the
// passes go to the event journal and are answered once it is on the disk;
// the journal's passes are moved into the database before the next ones
// once it takes them again. A pass that is neither stored nor journaled is
// not answered (its controller sends it again, and the filter takes that
// sending as new). The answers are posted to the transport, which sees to
// their acknowledgement; a repeat of an event answered lately is answered
// again from the transport's memory, and a repeat of one still being
// stored waits for that one's answer. Errors end in OnError, on the
// tick's thread, never in a box. The store thread also tells the transport
// the controllers' addresses, every few seconds: the datagrams of any other
// sender are traced a few a second, then counted, and so are the lines of
// its passes that no registered controller sent.

#include "udptransfer.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// The tip text of a pump failure: the notice and the first line of the
// driver's message (its further lines quote the statement).
QString EventsNotStoredNotice(const QString &error);

// The part of a tick's budget that the drain may take: the rest is kept
// for the commit and the answers after it, as long as they took lately
// (a pump that stores on the tick's own thread).
class TPumpBudget {
public:
    std::chrono::microseconds DrainBudget(int budgetMs) const;
    // A flush of the tick's batch took ns.
    void FlushTook(qint64 ns);

private:
    qint64 FFlushNs = 0;  // moving average
};

class TDbJournal;
class TDWCmdSender;
class TDWCommandFilter;
class TMyADOConnection;

class TDWEventPump {
public:
    // conn: the program's connection; the store thread opens one of its own
    // to the same database. journal null: the program's.
    TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                 TMyADOConnection &conn, TDbJournal *journal = nullptr);
    // Stores what was handed on and not yet stored, then stops the thread.
    ~TDWEventPump();
    TDWEventPump(const TDWEventPump &) = delete;
    TDWEventPump &operator=(const TDWEventPump &) = delete;

    // One failure of the store (a database error, say), with its message;
    // told by the next tick.
    std::function<void(const QString &error)> OnError;
    // One tick; the number of commands taken.
    int Tick(int budgetMs = kEventTickBudgetMs) noexcept;
    // Repeats answered from memory so far.
    int RepeatsAnswered() const { return FRepeatsAnswered; }

private:
    class TStore;
    struct TTickPass;
    void TakeResults() noexcept;
    void Report(const QString &error) noexcept;

    TUDPCmdTransfer &FTransfer;
    TDWCommandFilter &FFilter;
    // The keys of the passes handed on and not yet stored, journaled or
    // given up, as the last tick heard.
    QSet<QByteArray> FInStore;
    int FRepeatsAnswered = 0;
    std::unique_ptr<TStore> FStore;  // last: its thread stops first
};

#pragma once
// The access-control program's event pump: what its 20 ms timer runs. Each
// tick takes the queued commands in arrival order until the queue is empty
// or what it took, stored and committed as long as that took lately, fills
// its budget, passes each through the duplicate filter, and then stores the
// card passes of the tick with one statement in one transaction; each is
// answered only after that transaction has committed. While the database is
// away, or its lock is not given within the short wait of the pump's
// transaction, the tick's passes go to the event journal and are answered
// once it is on the disk; the journal's passes are moved into the database
// at the start of the ticks once it takes them again. A pass that is neither
// stored nor journaled is not answered (its controller sends it again, and
// the filter takes that sending as new). The answers are posted to the
// transport, which sees to their acknowledgement, so the budget bounds the
// whole tick; a repeat of an event answered lately is answered again from
// the transport's memory, without the database. Errors end in OnError,
// never in a box.

#include "udptransfer.h"

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

// The tip text of a pump failure: the notice and the first line of the
// driver's message (its further lines quote the statement).
QString EventsNotStoredNotice(const QString &error);

class TDbJournal;
struct TDbJournalEntry;

// The part of a tick's budget that the drain may take: the rest is kept
// for the commit and the answers after it, as long as they took lately.
class TPumpBudget {
public:
    std::chrono::microseconds DrainBudget(int budgetMs) const;
    // A flush of the tick's batch took ns.
    void FlushTook(qint64 ns);
    // What storing and committing events took lately (a pump that stores
    // after its drain): StoreNs plans a tick, StoreTook tells what one took.
    qint64 StoreNs(int events) const;
    void StoreTook(qint64 ns, int events);
    // Until when (ns into the tick) a drain that stores after it may take
    // commands.
    qint64 DrainLimitNs(int budgetMs) const;

private:
    qint64 FFlushNs = 0;  // moving average
    // The store's cost as fixed part plus per event, fitted to recent ticks.
    double FPerEventNs = 0, FFixedNs = 0;
    double FN = 0, FC = 0, FNN = 0, FNC = 0;
    qint64 FTicks = 0;
};

class TDWCmdSender;
class TDWCommandFilter;
class TMyADOConnection;

class TDWEventPump {
public:
    TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                 TMyADOConnection &conn);
    // One failure of the tick (a database error, say), with its message.
    std::function<void(const QString &error)> OnError;
    // The journal of the passes the database cannot take (null: the
    // program's).
    TDbJournal *FJournal = nullptr;
    // One tick; the number of commands taken. Takes none while the
    // connection is inside a transaction of someone else's: its rollback
    // would take the pump's rows along after their answers went out.
    int Tick(int budgetMs = kEventTickBudgetMs) noexcept;
    // Repeats answered from memory so far.
    int RepeatsAnswered() const { return FRepeatsAnswered; }

private:
    struct TTickPass;
    // The tick's passes as journal entries, one each.
    static std::vector<TDbJournalEntry> JournalEntries(const std::vector<TTickPass> &passes);
    void StoreAll(std::vector<TTickPass> &passes);
    void StoreOneByOne(std::vector<TTickPass> &passes);
    void Answer(const std::vector<TTickPass> &passes);
    void Report(const QString &error) noexcept;

    TUDPCmdTransfer &FTransfer;
    TDWCmdSender &FSender;
    TDWCommandFilter &FFilter;
    TMyADOConnection &FConn;
    TPumpBudget FBudget;
    int FRepeatsAnswered = 0;
};

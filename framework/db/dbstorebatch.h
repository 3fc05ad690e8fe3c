#pragma once
// Writes whose acknowledgement to someone outside (a device's answer) may
// go out only once they are stored: each write runs at once inside one
// transaction shared by the batch, and its answer runs only after that
// transaction has committed. A write that fails rolls the batch back, and
// then every write of the batch is tried again in a transaction of its
// own, so one bad write costs no other its answer; a commit that fails
// answers none. A write that is not stored gets its failure callback (the
// sender is then left to send again).
//
//     TDbStoreBatch batch(conn, [](const QString &why) { ... log, notice ... });
//     batch.Add([&] { store(event); }, [=] { answer(event); });
//     batch.Flush();   // commit, then the answers in the order of Add
//
// The transaction is begun by the first Add, so an empty batch costs
// nothing. The destructor flushes.
//
// The batch is the store of pushed events: its transactions wait at most
// kDbPumpLockWaitMs for a lock. When the database cannot take the writes
// (away, or its lock not given in that wait), a write that brought its
// journal entry is appended to the journal (TDbJournal) instead, and
// answered once the journal is flushed to the disk; a write without one
// gets its failure callback. The journal's outage log hears of both.

#include "dbjournal.h"
#include "dbtransaction.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDbStoreBatch {
public:
    using TStore = std::function<void()>;  // throws when the write fails
    using TAnswer = std::function<void()>;
    using TFailed = std::function<void(const QString &error)>;

    // onError hears every failure once, with the driver's message; writes
    // that went to the journal are no failure. journal null: the
    // program's (TDbJournal::Program).
    TDbStoreBatch(TMyADOConnection &conn, TFailed onError, TDbJournal *journal = nullptr);
    ~TDbStoreBatch();
    TDbStoreBatch(const TDbStoreBatch &) = delete;
    TDbStoreBatch &operator=(const TDbStoreBatch &) = delete;

    // Runs store now; answer after the commit, failed when it is not stored.
    // With journal, an outage keeps the write in the journal instead (and
    // answers it once the journal is on the disk).
    void Add(TStore store, TAnswer answer, TFailed failed = {},
             std::optional<TDbJournalEntry> journal = std::nullopt);
    // A write of several events (one statement for a tick's), journaled as
    // one entry each.
    void Add(TStore store, TAnswer answer, TFailed failed, std::vector<TDbJournalEntry> journal);
    // The same with the entries made only when the journal takes them: a
    // busy store spent as long making entries, which an outage alone
    // needs, as writing its rows. journal runs on this thread, before the
    // batch ends; what it refers to must last as long.
    using TJournalMaker = std::function<std::vector<TDbJournalEntry>()>;
    void Add(TStore store, TAnswer answer, TFailed failed, TJournalMaker journal);
    // The database cannot be reached now (why): what is added until the
    // next Flush goes to the journal.
    void Outage(const QString &why) noexcept;
    // Commits the writes so far and runs their answers. Never throws.
    void Flush() noexcept;
    // Writes waiting for the commit.
    int Pending() const { return int(FEntries.size()); }
    // Writes stored and answered, and writes given up, since creation.
    int Answered() const { return FAnswered; }
    int Failed() const { return FFailed; }

private:
    struct TEntry {
        TStore Store;
        TAnswer Answer;
        TFailed OnFailed;
        std::vector<TDbJournalEntry> Journal;  // empty: none
        TJournalMaker MakeJournal;             // when set, makes Journal
    };
    // Runs the last entry's write in the batch's transaction.
    void Store();
    void Fail(TEntry &entry, const QString &error) noexcept;
    void Answer(TEntry &entry) noexcept;
    // After a failed write: each entry alone, answered when it is stored.
    void RetryAlone() noexcept;
    // The database cannot take writes: entries go to the journal (or fail).
    void ToJournal(std::vector<TEntry> &entries, const QString &why) noexcept;

    TMyADOConnection &FConn;
    TFailed FOnError;
    TDbJournal *FJournal;
    std::unique_ptr<TDbLockWait> FWait;
    std::unique_ptr<TDbTransaction> FTrans;
    std::vector<TEntry> FEntries;
    bool FOutage = false;  // the writes until the next Flush go to the journal
    QString FOutageWhy;
    int FAnswered = 0;
    int FFailed = 0;
};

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

#include "dbtransaction.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TDbStoreBatch {
public:
    using TStore = std::function<void()>;  // throws when the write fails
    using TAnswer = std::function<void()>;
    using TFailed = std::function<void(const QString &error)>;

    // onError hears every failure once, with the driver's message.
    TDbStoreBatch(TMyADOConnection &conn, TFailed onError);
    ~TDbStoreBatch();
    TDbStoreBatch(const TDbStoreBatch &) = delete;
    TDbStoreBatch &operator=(const TDbStoreBatch &) = delete;

    // Runs store now; answer after the commit, failed when it is not stored.
    void Add(TStore store, TAnswer answer, TFailed failed = {});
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
    };
    void Fail(TEntry &entry, const QString &error) noexcept;
    void Answer(TEntry &entry) noexcept;
    // After a failed write: each entry alone, answered when it is stored.
    void RetryAlone() noexcept;

    TMyADOConnection &FConn;
    TFailed FOnError;
    std::unique_ptr<TDbTransaction> FTrans;
    std::vector<TEntry> FEntries;
    int FAnswered = 0;
    int FFailed = 0;
};

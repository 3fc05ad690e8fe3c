/*
 * Groups database writes into one transaction and holds back their answers until the commit. Each
 * Add queues an entry and runs its write at once; Flush commits and then answers. An ordinary
 * write error rolls back and sends the queue through RetryAlone, while an outage sets FOutage,
 * which makes later Adds queue without touching the database until Flush hands them to the
 * journal. Entries leave the queue before their callbacks run, and each ends in either Answer or
 * Fail.
 */
#include "dbstorebatch.h"

#include "dblog.h"

#include <exception>
#include <utility>

TDbStoreBatch::TDbStoreBatch(TMyADOConnection &conn, TFailed onError, TDbJournal *journal)
    : FConn(conn), FOnError(std::move(onError)), FJournal(journal ? journal : &TDbJournal::Program())
{}

TDbStoreBatch::~TDbStoreBatch()
{
    // Callbacks may run from here, so whatever they refer to must outlive the batch.
    Flush();
}

void TDbStoreBatch::Add(TStore store, TAnswer answer, TFailed failed, std::optional<TDbJournalEntry> journal)
{
    std::vector<TDbJournalEntry> records;
    if (journal)
        records.push_back(std::move(*journal));
    Add(std::move(store), std::move(answer), std::move(failed), std::move(records));
}

void TDbStoreBatch::Add(TStore store, TAnswer answer, TFailed failed, std::vector<TDbJournalEntry> journal)
{
    FEntries.push_back({std::move(store), std::move(answer), std::move(failed), std::move(journal), {}});
    Store();
}

void TDbStoreBatch::Add(TStore store, TAnswer answer, TFailed failed, TJournalMaker journal)
{
    FEntries.push_back({std::move(store), std::move(answer), std::move(failed), {}, std::move(journal)});
    Store();
}

void TDbStoreBatch::Store()
{
    if (FOutage)
        return;  // the database said no this tick: Flush journals it
    try {
        if (!FTrans) {
            // The wait is set up before the transaction begins and released after it ends, here
            // and in Flush.
            FWait = std::make_unique<TDbLockWait>(FConn, kDbPumpLockWaitMs);
            FTrans = std::make_unique<TDbTransaction>(FConn);
        }
        FEntries.back().Store();
    } catch (...) {
        const QString why = DbErrorText(std::current_exception());
        const bool outage = IsDbOutage(std::current_exception());
        FTrans.reset();  // rolls the batch back
        FWait.reset();
        // The entries rolled back stay queued beside the failed one, so Flush journals them all.
        if (outage) {
            Outage(why);
            return;
        }
        qCWarning(lcDb).noquote() << "a write of a batch failed, the batch is retried write by write:" << why;
        // Writes that had already succeeded were rolled back too and run a second time here, so a
        // store callback must be repeatable.
        RetryAlone();
    }
}

void TDbStoreBatch::Flush() noexcept
{
    if (FOutage) {
        std::vector<TEntry> entries = std::move(FEntries);
        FEntries.clear();
        ToJournal(entries, FOutageWhy);
        FOutage = false;  // the next writes try the database again
        return;
    }
    if (!FTrans) {
        // Only RetryAlone leaves entries without a transaction, and it
        // settles them all.
        FEntries.clear();
        return;
    }
    // Moved to locals so that an answer calling Add starts a new batch instead of changing the
    // list being walked.
    std::unique_ptr<TDbTransaction> trans = std::move(FTrans);
    std::vector<TEntry> entries = std::move(FEntries);
    FEntries.clear();
    try {
        trans->Commit();
    } catch (...) {
        const QString why = DbErrorText(std::current_exception());
        const bool outage = IsDbOutage(std::current_exception());
        trans.reset();
        FWait.reset();
        if (outage) {
            // The flag stays set after this Flush, so writes added before the next one are
            // journaled as well.
            Outage(why);
            ToJournal(entries, why);
            return;
        }
        if (FOnError)
            FOnError(why);
        for (TEntry &e : entries)
            Fail(e, why);
        return;
    }
    trans.reset();
    FWait.reset();
    if (!entries.empty())
        FJournal->NoteStored();
    for (TEntry &e : entries)
        Answer(e);
}

void TDbStoreBatch::RetryAlone() noexcept
{
    std::vector<TEntry> entries = std::move(FEntries);
    FEntries.clear();
    std::vector<TEntry> later;
    bool reported = false;
    TDbLockWait wait(FConn, kDbPumpLockWaitMs);
    for (TEntry &e : entries) {
        // With entries A, B and C and an outage at B, A is already answered; B and C go to the
        // journal in that order, C without being tried.
        if (FOutage) {
            later.push_back(std::move(e));
            continue;
        }
        try {
            TDbTransaction trans(FConn);
            e.Store();
            trans.Commit();
        } catch (...) {
            const QString why = DbErrorText(std::current_exception());
            if (IsDbOutage(std::current_exception())) {
                Outage(why);
                later.push_back(std::move(e));
                continue;
            }
            // The batch's error handler hears only the first failure of a round, but every failed
            // entry gets its own callback.
            if (FOnError && !reported)
                FOnError(why);
            reported = true;
            Fail(e, why);
            continue;
        }
        Answer(e);
    }
    if (!later.empty())
        ToJournal(later, FOutageWhy);
    FOutage = false;
}

void TDbStoreBatch::Outage(const QString &why) noexcept
{
    FOutage = true;
    FOutageWhy = why;
}

void TDbStoreBatch::ToJournal(std::vector<TEntry> &entries, const QString &why) noexcept
{
    if (entries.empty())
        return;
    std::vector<TDbJournalEntry> records;
    int unjournaled = 0;
    for (TEntry &e : entries) {
        if (e.MakeJournal) {
            try {
                // The maker is taken out of the entry before it runs, so it runs once. If it
                // throws, the entry has no records and ends in Fail.
                e.Journal = std::exchange(e.MakeJournal, nullptr)();
            } catch (...) {
                qCWarning(lcDb).noquote() << "a write's journal entries could not be made:"
                                          << DbErrorText(std::current_exception());
                e.Journal.clear();
            }
        }
        records.insert(records.end(), e.Journal.begin(), e.Journal.end());
        unjournaled += e.Journal.empty() ? 1 : 0;
    }
    const bool written = FJournal->Append(records);
    // Records and writes are counted apart: three writes with 2, 0 and 1 records note 3 journaled
    // and 1 left, or 0 and 3 when the append fails.
    const int left = written ? unjournaled : int(entries.size());
    FJournal->NoteOutage(why, written ? int(records.size()) : 0, left);
    if (!written && !records.empty() && FOnError)
        FOnError(why + QStringLiteral("\nthe event journal cannot be written"));
    // In the order of Add, each answered once it is safe on the disk.
    for (TEntry &e : entries) {
        if (!e.Journal.empty() && written) {
            Answer(e);
        } else {
            Fail(e, why);
        }
    }
}

void TDbStoreBatch::Answer(TEntry &entry) noexcept
{
    // Counted before the callback, so a throwing answer still counts, as does a write kept only in
    // the journal.
    ++FAnswered;
    try {
        if (entry.Answer)
            entry.Answer();
    } catch (...) {
        qCWarning(lcDb).noquote() << "an answer after the commit failed:"
                                  << DbErrorText(std::current_exception());
    }
}

void TDbStoreBatch::Fail(TEntry &entry, const QString &error) noexcept
{
    ++FFailed;
    try {
        // An exception is swallowed here because the callers are noexcept and must still reach the
        // remaining entries.
        if (entry.OnFailed)
            entry.OnFailed(error);
    } catch (...) {
    }
}

#pragma once
// The local journal of pushed events that the database could not take: a
// device's report is answered only once it is safe, and while the database
// is away (or locked beyond a pump's short wait) safe means appended to
// this file and flushed to the disk. Once the database takes writes again
// the journal's events are moved into it, oldest first, in transactions
// under the same short lock wait; the file is emptied only after the
// commit. Every kind of event is stored by a replay that skips an event
// already stored (the tables' unique keys), so a move that is cut off (a
// crash between the commit and the emptying) and runs again stores
// nothing twice.
//
// The file is the user's own: $XDG_STATE_HOME/quorvin/<program>-events.journal
// (default ~/.local/state/quorvin/), mode 0600, one JSON object a line. An
// event whose replay fails for a reason of its own (not the database being
// away or busy) is set aside in "<file>.rejected" with a warning, so that
// it never blocks the events behind it.
//
// The journal also keeps the outage's log short: one line when the
// database stops taking events, one a minute with the count journaled and
// left meanwhile, and one when it takes them again.

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <vector>

class TMyADOConnection;

// How long a pump's store waits for a lock another program holds, within
// the tick's budget; then the tick's events go to the journal (or wait for
// the next tick), and the windows go on.
inline constexpr int kDbPumpLockWaitMs = 5;

struct TDbJournalEntry {
    QString Kind;      // the replay that stores it (RegisterKind)
    QJsonObject Data;  // what that replay needs
};

// Whether an error means that the database cannot take writes now (away,
// or its lock not given within the wait), as opposed to a fault of the
// write itself.
bool IsDbOutage(std::exception_ptr error);
// The message of an error caught as an exception_ptr (a store's failure).
QString DbErrorText(std::exception_ptr error);

class TDbJournal {
public:
    // Stores one event of its kind; skips it when it is stored already;
    // throws when it cannot be stored.
    using TReplay = std::function<void(TMyADOConnection &conn, const QJsonObject &data)>;
    // Each module registers the kinds it journals (once per process).
    static void RegisterKind(const QString &kind, TReplay replay);

    // The program's journal (the file named after the application), made
    // on first use; SetProgram replaces it (tests), null restores that.
    static TDbJournal &Program();
    static void SetProgram(TDbJournal *journal);
    // The file of a program's journal.
    static QString PathFor(const QString &program);

    explicit TDbJournal(QString path);
    ~TDbJournal();
    TDbJournal(const TDbJournal &) = delete;
    TDbJournal &operator=(const TDbJournal &) = delete;

    const QString &Path() const { return FPath; }
    // Appends the entries and flushes the file to the disk; true when they
    // are there. Never throws.
    bool Append(const std::vector<TDbJournalEntry> &entries) noexcept;
    // Entries not yet moved into the database.
    int Pending() noexcept;
    // Moves entries into the database for at most budgetMs (one transaction
    // with the short lock wait); the number moved. Nothing happens while
    // the database is away and its next try is not due. Never throws.
    int Replay(TMyADOConnection &conn, int budgetMs) noexcept;

    // The outage's log: a store of the pump failed because of why (count
    // events journaled, left: events left for the next tick), or stored.
    void NoteOutage(const QString &why, int journaled, int left) noexcept;
    void NoteStored() noexcept;
    // Minutes between the outage's count lines (tests shorten it).
    void SetReportIntervalMs(int ms) { FReportMs = ms; }

private:
    void Load() noexcept;
    void Reject(const QByteArray &line, const QString &why) noexcept;
    void ReportOutage(bool final) noexcept;

    QString FPath;
    // The program's threads share the journal (the access pump stores on
    // a thread of its own); every public member takes the lock.
    mutable std::recursive_mutex FLock;
    bool FLoaded = false;
    std::vector<TDbJournalEntry> FLines;  // not yet moved, oldest first
    size_t FNext = 0;                     // first of FLines not yet moved

    bool FInOutage = false;
    QString FOutageWhy;
    QElapsedTimer FSinceReport;
    int FReportMs = 60000;
    int FJournaledSinceReport = 0, FLeftSinceReport = 0, FJournaledInOutage = 0;
};

/*
 * Keeps events in a local file, one JSON object a line, and later moves them into the database
 * through replay functions looked up by kind. The file is the lasting copy; FLines mirrors it from
 * the first Load on, and FNext marks how far Replay has come. Append flushes to disk before it
 * adds to FLines, and Replay commits before it advances FNext and empties the file. Append,
 * Pending, Replay and the two Note methods take the recursive FLock, and the private helpers run
 * under it.
 */
#include "dbjournal.h"

#include "dbconnection.h"
#include "dblog.h"
#include "dbtransaction.h"
#include "logunit.h"
#include "privatefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

// Built at the first call, so modules can register kinds from static initializers in whatever
// order those run.
std::map<QString, TDbJournal::TReplay> &Kinds()
{
    static std::map<QString, TDbJournal::TReplay> kinds;
    return kinds;
}

// Every program journal made stays: a thread may still hold one when the
// environment names another (a test's home of its own).
std::vector<std::unique_ptr<TDbJournal>> &OwnProgramJournals()
{
    // Held by pointer, so growing the vector does not move the journals that Program has handed
    // out by reference.
    static std::vector<std::unique_ptr<TDbJournal>> journals;
    return journals;
}

// Held while Program searches and extends the list, so two threads asking for one path share one
// journal and its FLock.
std::mutex &ProgramJournalLock()
{
    static std::mutex lock;
    return lock;
}

TDbJournal *&ProgramOverride()
{
    static TDbJournal *journal = nullptr;
    return journal;
}

// One entry as the journal's line holds it (without the line's end).
QByteArray JournalLine(const TDbJournalEntry &e)
{
    // Compact JSON escapes a line break inside a text, so an entry stays on one line and Load can
    // split at the newline.
    const QJsonObject o{{QLatin1String("k"), e.Kind}, {QLatin1String("d"), e.Data}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A new file's name reaches the disk with the folder's own flush.
void SyncFolder(const QString &file)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString DbErrorText(std::exception_ptr error)
{
    // The pointer must not be null: rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool IsDbOutage(std::exception_ptr error)
{
    // The answer decides an event's fate in Replay: true keeps it for a later try, false sets it
    // aside. Exceptions of other types count as the event's own fault.
    try {
        std::rethrow_exception(error);
    } catch (const EDbConnectionLost &) {
        return true;
    } catch (const EDbBusyError &) {
        return true;
    } catch (const EDbConnectError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// A second registration of a kind replaces the first. Kinds must be registered before Replay runs,
// as an entry of an unknown kind is set aside.
void TDbJournal::RegisterKind(const QString &kind, TReplay replay)
{
    Kinds()[kind] = std::move(replay);
}

QString TDbJournal::PathFor(const QString &program)
{
    // " Front/Desk " gives "front_desk-events.journal"; a slash left in would name a subfolder.
    QString name = program.trimmed().toLower();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty())
        name = QStringLiteral("quorvin");
    // Beside the program's log, in the user's state folder.
    return LogFilePathFor(name + QLatin1String("-events.journal"));
}

TDbJournal &TDbJournal::Program()
{
    if (TDbJournal *j = ProgramOverride())
        return *j;
    // The folder follows the environment (a test's home of its own).
    const QString path = PathFor(QCoreApplication::applicationName());
    std::lock_guard lock(ProgramJournalLock());
    std::vector<std::unique_ptr<TDbJournal>> &own = OwnProgramJournals();
    for (const std::unique_ptr<TDbJournal> &j : own)
        if (j->Path() == path)
            return *j;
    own.push_back(std::make_unique<TDbJournal>(path));
    return *own.back();
}

// The journal is not owned: the caller keeps it alive until another one or null is set.
void TDbJournal::SetProgram(TDbJournal *journal)
{
    ProgramOverride() = journal;
}

TDbJournal::TDbJournal(QString path) : FPath(std::move(path)) {}

TDbJournal::~TDbJournal() = default;

void TDbJournal::Load() noexcept
{
    if (FLoaded)
        return;
    // Set before the file is looked at: a missing file counts as loaded and empty.
    FLoaded = true;
    FLines.clear();
    FNext = 0;
    QFile f(FPath);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = f.readAll();
    f.close();
    qint64 pos = 0;
    while (pos < all.size()) {
        const qint64 nl = all.indexOf('\n', pos);
        if (nl < 0)
            break;  // a line cut off by a crash: never answered, dropped below
        const QByteArray line = all.mid(pos, nl - pos);
        pos = nl + 1;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Broken JSON and JSON that is not an object both come out as an empty object, so one test
        // catches them. Blank lines are passed over silently.
        if (o.isEmpty()) {
            if (!line.trimmed().isEmpty())
                Reject(line, QStringLiteral("unreadable line"));
            continue;
        }
        FLines.push_back({o.value(QLatin1String("k")).toString(), o.value(QLatin1String("d")).toObject()});
    }
    if (pos < all.size()) {
        // The rest of a write that did not finish: its event was not
        // answered, and the next line must start on a line of its own.
        qCWarning(lcDb).noquote() << "event journal" << FPath << "ends in a cut-off line; it is dropped";
        // pos stands just past the last newline: in a file of 100 bytes whose last newline is at
        // index 79, it is 80, and the 20 bytes after it go.
        if (::truncate(QFile::encodeName(FPath).constData(), pos) != 0)
            qCWarning(lcDb).noquote() << "event journal" << FPath << "cannot be shortened";
    }
    if (!FLines.empty())
        qCInfo(lcDb).noquote() << "event journal" << FPath << "holds" << FLines.size()
                               << "events for the database";
}

bool TDbJournal::Append(const std::vector<TDbJournalEntry> &entries) noexcept
{
    std::lock_guard lock(FLock);
    if (entries.empty())
        return true;
    try {
        // Must come before the write: it cuts off a half line left by a crash, which the new text
        // would otherwise join, and puts older entries ahead of the new ones.
        Load();
        QByteArray text;
        QFileInfo info(FPath);
        const bool existed = info.exists();
        // The length to go back to when the write fails partway.
        const qint64 size = existed ? info.size() : 0;
        for (const TDbJournalEntry &e : entries) {
            text += JournalLine(e);
            text += '\n';
        }
        if (!existed && !MakePrivateFolder(info.absolutePath())) {
            qCWarning(lcDb).noquote() << "event journal folder" << info.absolutePath() << "cannot be made";
            return false;
        }
        const int fd =
            ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            qCWarning(lcDb).noquote() << "event journal" << FPath << "cannot be opened:" << strerror(errno);
            return false;
        }
        const bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
        // Saved at once, because close may change errno.
        const int err = errno;
        ::close(fd);
        if (!ok) {
            qCWarning(lcDb).noquote() << "event journal" << FPath << "not written:" << strerror(err);
            // What did get in is dropped at the next load: cut it off now.
            if (::truncate(QFile::encodeName(FPath).constData(), size) != 0)
                qCWarning(lcDb).noquote() << "event journal" << FPath << "cannot be shortened";
            return false;
        }
        if (!existed)
            SyncFolder(FPath);
        for (const TDbJournalEntry &e : entries)
            FLines.push_back(e);
        return true;
    } catch (...) {
        qCWarning(lcDb).noquote() << "event journal" << FPath
                                  << "not written:" << DbErrorText(std::current_exception());
        return false;
    }
}

int TDbJournal::Pending() noexcept
{
    // Replay calls this with the lock already held, which is why the mutex is recursive.
    std::lock_guard lock(FLock);
    Load();
    // With nothing waiting, a missing file is normal and gives no warning.
    if (FNext < FLines.size() && !QFileInfo::exists(FPath)) {
        // The journal is the file: taken away, its events went with it.
        qCWarning(lcDb).noquote() << "event journal" << FPath << "was removed;" << FLines.size() - FNext
                                  << "events in it are not stored";
        FLines.clear();
        FNext = 0;
    }
    // Moved entries stay in FLines until the last one is through: 10 loaded and 4 moved leave 6.
    return int(FLines.size() - FNext);
}

// Takes the line as raw bytes, so text that could not be parsed is kept as it was found.
void TDbJournal::Reject(const QByteArray &line, const QString &why) noexcept
{
    qCWarning(lcDb).noquote() << "an event of the journal cannot be stored and is set aside in"
                              << FPath + QStringLiteral(".rejected") << ":" << why;
    const int fd = ::open(QFile::encodeName(FPath + QStringLiteral(".rejected")).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    QByteArray text = line;
    text += '\n';
    if (WriteAll(fd, text))
        ::fsync(fd);
    ::close(fd);
}

int TDbJournal::Replay(TMyADOConnection &conn, int budgetMs) noexcept
{
    std::lock_guard lock(FLock);
    if (Pending() == 0)
        return 0;
    if (conn.InTransaction())
        return 0;  // someone else's transaction: its rollback would take ours along
    QElapsedTimer t;
    t.start();
    // Runs ahead of FNext, which stays put until the commit, so a failed batch starts again at the
    // same entry.
    size_t i = FNext;
    // Collected here and written out only after the commit; otherwise a batch that fails and runs
    // again would set the same event aside twice.
    std::vector<std::pair<QByteArray, QString>> rejected;
    try {
        // Declared before the transaction and so destroyed after it, which keeps the short wait in
        // place through the transaction's end.
        TDbLockWait wait(conn, kDbPumpLockWaitMs);
        TDbTransaction trans(conn);
        // At least one event is tried, even with a budget of 0. Time is checked between events:
        // with a budget of 5 ms and 3 ms an event, the second still starts and the batch ends at 6
        // ms.
        do {
            const TDbJournalEntry &e = FLines[i];
            const auto kind = Kinds().find(e.Kind);
            if (kind == Kinds().end()) {
                rejected.emplace_back(JournalLine(e),
                                      QStringLiteral("no replay for events of kind ") + e.Kind);
            } else {
                try {
                    TDbTransaction one(conn);
                    kind->second(conn, e.Data);
                    one.Commit();
                } catch (...) {
                    // An outage leaves the whole batch uncommitted; events already replayed in it
                    // run again next time.
                    if (IsDbOutage(std::current_exception()))
                        throw;
                    rejected.emplace_back(JournalLine(e), DbErrorText(std::current_exception()));
                }
            }
            ++i;
        } while (i < FLines.size() && t.elapsed() < budgetMs);
        trans.Commit();
    } catch (...) {
        // Away or busy again: the events stay for a later try (the outage
        // has its own lines; one a tick would bury the log).
        return 0;
    }
    for (const auto &[line, why] : rejected)
        Reject(line, why);
    // Includes entries set aside: from FNext 4 to i 9 is 5, even if one was rejected.
    const int moved = int(i - FNext);
    // Known only in memory: after a restart with 6 of 10 moved, all 10 load again and the replays
    // must skip those stored.
    FNext = i;
    if (FNext == FLines.size()) {
        // Every event is in the database: the file starts again empty. A
        // crash before this line replays them once more, and the replays
        // skip what is stored.
        const int total = int(FLines.size());
        if (::truncate(QFile::encodeName(FPath).constData(), 0) != 0)
            qCWarning(lcDb).noquote() << "event journal" << FPath << "cannot be emptied:" << strerror(errno);
        FLines.clear();
        FNext = 0;
        qCInfo(lcDb).noquote() << "the event journal's" << total << "events are in the database";
    }
    return moved;
}

void TDbJournal::NoteOutage(const QString &why, int journaled, int left) noexcept
{
    std::lock_guard lock(FLock);
    // Added before the first-failure check, so the opening failure's numbers appear in the next
    // count line.
    FJournaledSinceReport += journaled;
    FLeftSinceReport += left;
    FJournaledInOutage += journaled;
    if (!FInOutage) {
        FInOutage = true;
        FOutageWhy = why.section(QLatin1Char('\n'), 0, 0).trimmed();
        FSinceReport.start();
        qCWarning(lcDb).noquote() << "the database takes no events now (" + FOutageWhy +
                                         "); they go to the journal"
                                  << FPath;
        return;
    }
    // No timer runs: a count line comes only with a failed store after the interval.
    if (FSinceReport.elapsed() >= FReportMs)
        ReportOutage(false);
}

void TDbJournal::ReportOutage(bool final) noexcept
{
    const int waiting = int(FLines.size() - FNext);
    if (final)
        qCInfo(lcDb).noquote() << "the database takes events again;" << FJournaledInOutage
                               << "events were journaled meanwhile," << waiting << "wait in the journal";
    else
        qCWarning(lcDb).noquote() << "the database still takes no events:" << FJournaledSinceReport
                                  << "journaled and" << FLeftSinceReport
                                  << "left for a later tick since the last line;" << waiting
                                  << "wait in the journal";
    // The outage's total runs on: 3 and then 4 journaled are reported separately, and the closing
    // line says 7.
    FJournaledSinceReport = FLeftSinceReport = 0;
    FSinceReport.start();
}

void TDbJournal::NoteStored() noexcept
{
    std::lock_guard lock(FLock);
    if (!FInOutage)
        return;
    // Must precede the reset below, since the closing line prints the total.
    ReportOutage(true);
    FInOutage = false;
    FJournaledInOutage = 0;
}

/*
 * Copies the connected database into a temporary file beside the target and renames it over the
 * target once it has passed its check. Start validates the target and opens either an SQLite
 * backup handle or a pg_dump process; repeated Step calls then move the work along until the state
 * leaves Running. Errors inside a step are thrown as exceptions, caught in Step and turned into
 * the Failed state, while errors in Start reach the caller. Every way out goes through StopTool,
 * which releases the engine's resources, and the temporary file deletes itself unless the rename
 * succeeded. TDatabaseBackup::Backup runs the same sequence in a blocking loop.
 */
#include "sysbackup.h"

#include "admin_strings.h"
#include "adminlog.h"
#include "framework_strings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVersionNumber>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Syncs a file or folder; best effort (a folder may refuse on some file
// systems).
void SyncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Owns one sqlite3 connection and closes it on destruction. Code that closes Db itself must set it
// to nullptr afterwards, or the destructor closes it a second time.
class TSqliteHandle {
public:
    ~TSqliteHandle()
    {
        if (Db)
            sqlite3_close(Db);
    }
    sqlite3 *Db = nullptr;
};

QString SqliteError(sqlite3 *db, const char *what)
{
    // sqlite3_open_v2 leaves the handle null when it cannot allocate one, so a null db is reported
    // as out of memory.
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
}

void ExecOn(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied into a QString before sqlite3_free releases it; freeing a null err
        // does nothing.
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw EBackupError(msg);
    }
}

// "ok" as the one row of the integrity check, else the rows it reported.
QString IntegrityCheck(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    // Failures to run the check come back as text too, not as exceptions. The caller compares the
    // result with "ok", so anything else, including such an error, rejects the copy.
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
        return SqliteError(db, "integrity check");
    QStringList rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return SqliteError(db, "integrity check");
    return rows.join(QLatin1Char('\n'));
}

bool SamePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    // Canonical paths see through symbolic links but exist only for files that exist. Otherwise
    // the cleaned absolute paths are compared, so a side file not there yet is still recognised:
    // "/d/./a.db-wal" equals "/d/a.db-wal".
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// How long a copy waits for another program's write lock to go.
constexpr qint64 kLockedGiveUpMs = 30000;

}  // namespace

// Tries three sources in turn and returns an empty string when none has the program. The
// environment variable is taken without a look at the file, so a wrong path shows up only when
// StartPostgreSQL fails to start it.
QString TDatabaseBackup::PgDumpProgram()
{
    const QString own = qEnvironmentVariable("QUORVIN_PG_DUMP");
    if (!own.isEmpty())
        return own;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (!onPath.isEmpty())
        return onPath;
    QString best;
    QVersionNumber bestVersion;
    const QDir lib(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &v : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = lib.filePath(v + QStringLiteral("/bin/pg_dump"));
        // Folder names are compared as version numbers: as text "9.6" would sort after "15", as
        // numbers 15 wins.
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFileInfo(candidate).isExecutable() && (best.isEmpty() || n > bestVersion)) {
            best = candidate;
            bestVersion = n;
        }
    }
    return best;
}

// The four wildcards stand for host, port, database and user. The escaping keeps a ':' from ending
// the password field early: the password a:b\c gives the line *:*:*:*:a\:b\\c.
QByteArray TDatabaseBackup::PassFileLine(const QString &password)
{
    QByteArray escaped;
    for (char c : password.toUtf8()) {
        if (c == ':' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return QByteArrayLiteral("*:*:*:*:") + escaped + '\n';
}

QString TDatabaseBackup::RestoreHint() const
{
    QString hint = APP_SYS_Tip_BackupLocalFile + QLatin1Char('\n');
    if (FConn.Engine() == TDbEngine::SQLite)
        hint += APP_SYS_Tip_RestoreSQLite + QLatin1Char('\n') + FConn.ConnectInfo().SQLiteFile;
    else
        hint += APP_SYS_Tip_RestorePostgreSQL;
    return hint;
}

// Each Step waits up to about 100 ms for work, so this loop does not spin. Exceptions from Start
// pass straight through; a failure in a later step is kept in the run and thrown here.
void TDatabaseBackup::Backup(const QString &fileName, int timeLimitSec)
{
    TBackupRun run(FConn, timeLimitSec);
    run.Start(fileName);
    while (run.Step(100)) {
    }
    if (!run.Succeeded())
        throw EBackupError(run.Error());
}

// ---- one backup in steps ------------------------------------------------------

struct TBackupRun::TSqlite {
    TSqliteHandle Dst;
    sqlite3_backup *Backup = nullptr;
    // The backup must be finished before its destination closes, since sqlite3_close refuses a
    // connection with an unfinished backup. This body runs before the member Dst is destroyed,
    // which gives that order.
    ~TSqlite()
    {
        if (Backup)
            sqlite3_backup_finish(Backup);
    }
};

// A limit of zero or less becomes one second.
TBackupRun::TBackupRun(TMyADOConnection &conn, int timeLimitSec)
    : FConn(conn), FTimeLimitSec(qMax(1, timeLimitSec))
{}

TBackupRun::~TBackupRun()
{
    // pg_dump has to be stopped before the members go, because destroying FTmp removes the file it
    // is writing to.
    StopTool();
}

// The state becomes Running only at the very end. A refused target or a failed start therefore
// leaves it Idle, with Error() empty and the reason in the exception alone. A call during a
// running backup throws before anything is reset, so that backup carries on.
void TBackupRun::Start(const QString &fileName)
{
    if (FState == TState::Running)
        throw EBackupError(QStringLiteral("a backup is running"));
    FState = TState::Idle;
    FCancelled = false;
    FError.clear();
    if (fileName.trimmed().isEmpty())
        throw EBackupError(APP_SYS_Tip_InputBackupFile);
    const QFileInfo target(QDir::current().absoluteFilePath(fileName));
    FTarget = target.absoluteFilePath();
    if (target.isDir())
        throw EBackupError(QStringLiteral("%1: is a folder").arg(FTarget));
    if (FConn.Engine() == TDbEngine::SQLite) {
        const QString dbFile = FConn.ConnectInfo().SQLiteFile;
        // The side files are refused as well as the database: renaming a copy over a live
        // write-ahead log or journal would destroy data SQLite still needs.
        for (const QString &own : {dbFile, dbFile + QStringLiteral("-wal"), dbFile + QStringLiteral("-shm"),
                                   dbFile + QStringLiteral("-journal")})
            if (SamePath(FTarget, own))
                throw EBackupError(APP_SYS_Tip_BackupIsDatabase);
    }
    const QString dir = target.absolutePath();
    if (!QFileInfo(dir).isDir())
        throw EBackupError(QStringLiteral("%1: no such folder").arg(dir));

    // The copy is made beside the target so that the rename stays on one
    // file system; created 0600, removed unless it becomes the backup.
    FTmp = std::make_unique<QTemporaryFile>(dir + QLatin1Char('/') + target.fileName() +
                                            QStringLiteral(".XXXXXX.tmp"));
    if (!FTmp->open())
        throw EBackupError(QStringLiteral("%1: %2").arg(dir, FTmp->errorString()));
    // The XXXXXX part is filled in by open(), so the name is read only now. The file is then
    // closed but stays on disk, and the engines reopen it by name.
    FTmpName = FTmp->fileName();
    FTmp->close();

    FStartedMs = QDateTime::currentMSecsSinceEpoch();
    try {
        if (FConn.Engine() == TDbEngine::SQLite)
            StartSQLite();
        else
            StartPostgreSQL();
    } catch (...) {
        // Also drops a half-opened SQLite copy or the password folder, so a failed start leaves
        // nothing behind.
        StopTool();
        FTmp.reset();
        throw;
    }
    FState = TState::Running;
}

// Held at 99 until the state is Done, because the check and the rename still follow the last page
// or table. With 1000 pages and 250 left it gives 75; with 3 of 8 tables begun, 37. Before the
// first SQLite step FPages is 0 and the answer is -1.
int TBackupRun::Percent() const
{
    if (FState == TState::Done)
        return 100;
    if (FConn.Engine() == TDbEngine::SQLite)
        return FPages > 0 ? qBound(0, (FPages - FPagesLeft) * 100 / FPages, 99) : -1;
    return FTables > 0 ? qBound(0, FTablesDone * 100 / FTables, 99) : -1;
}

void TBackupRun::Cancel()
{
    if (FState != TState::Running)
        return;
    FCancelled = true;
    Fail(APP_SYS_Tip_BackupCancelled);
}

// Ends the run with a message. The tool is stopped first so that nothing is still writing when the
// temporary file is deleted.
void TBackupRun::Fail(const QString &error)
{
    StopTool();
    FTmp.reset();  // the partial copy goes; an older backup stays as it was
    FError = error;
    FState = TState::Failed;
}

// Can be called repeatedly and in any state. The process is killed and given up to five seconds to
// end before the folder with its password file is removed.
void TBackupRun::StopTool()
{
    FSqlite.reset();
    if (FProc) {
        if (FProc->state() != QProcess::NotRunning) {
            FProc->kill();
            FProc->waitForFinished(5000);
        }
        FProc.reset();
    }
    FSecretDir.reset();
}

bool TBackupRun::Step(int waitMs)
{
    if (FState != TState::Running)
        return false;
    // The limit counts from Start and is tested between slices. The multiplication is done in 64
    // bits, since a limit above 2,147,483 seconds would overflow an int in milliseconds.
    if (QDateTime::currentMSecsSinceEpoch() - FStartedMs > qint64(FTimeLimitSec) * 1000) {
        Fail(APP_SYS_Tip_BackupTimeLimit);
        return false;
    }
    try {
        const bool more = FConn.Engine() == TDbEngine::SQLite ? StepSQLite(waitMs) : StepPostgreSQL(waitMs);
        // An engine step answers false only after its copy passed the check, otherwise it throws.
        // FinishCopy runs inside the try, so a failed rename also ends in Fail.
        if (!more && FState == TState::Running)
            FinishCopy();
    } catch (const EBackupError &e) {
        Fail(e.Message());
    } catch (const std::exception &e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
    return FState == TState::Running;
}

void TBackupRun::FinishCopy()
{
    // The data is synced before the rename, so that after a power cut the target name does not
    // point to contents that never reached the disk. Syncing the folder afterwards makes the
    // rename itself durable.
    SyncPath(FTmpName);
    if (::rename(QFile::encodeName(FTmpName).constData(), QFile::encodeName(FTarget).constData()) != 0)
        throw EBackupError(QStringLiteral("%1: %2").arg(FTarget, QString::fromLocal8Bit(strerror(errno))));
    // Switched off only after the rename succeeded; if it throws, automatic removal is still on
    // and Fail deletes the copy.
    FTmp->setAutoRemove(false);
    FTmp.reset();
    SyncPath(QFileInfo(FTarget).absolutePath());
    StopTool();
    FState = TState::Done;
}

// ---- SQLite ---------------------------------------------------------------------

void TBackupRun::StartSQLite()
{
    if (!FConn.Connected())
        throw EBackupError(QStringLiteral("not connected"));
    const QVariant h = FConn.Database().driver()->handle();
    // Qt's SQLite driver hands out its connection as a QVariant holding a sqlite3 pointer. The
    // type name is compared before the cast because another driver's handle would be read as the
    // wrong type.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw EBackupError(QStringLiteral("no SQLite handle"));
    sqlite3 *src = *static_cast<sqlite3 *const *>(h.data());
    if (!src)
        throw EBackupError(QStringLiteral("no SQLite handle"));
    FSqlite = std::make_unique<TSqlite>();
    // Without SQLITE_OPEN_CREATE the existing temporary file must be used, which keeps its 0600
    // mode. SQLite can return a handle even when opening fails; it stays in Dst so its message can
    // be read and it is closed later.
    if (sqlite3_open_v2(QFile::encodeName(FTmpName).constData(), &FSqlite->Dst.Db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        throw EBackupError(SqliteError(FSqlite->Dst.Db, "backup file"));
    FSqlite->Backup = sqlite3_backup_init(FSqlite->Dst.Db, "main", src, "main");
    if (!FSqlite->Backup)
        throw EBackupError(SqliteError(FSqlite->Dst.Db, "backup"));
    FPages = FPagesLeft = 0;
    FBusySinceMs = 0;
}

bool TBackupRun::StepSQLite(int waitMs)
{
    // Pages in slices, so that a large file never holds the window; another
    // program's write lock makes a slice wait for the next step (the time
    // limit ends a lock that never goes).
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + qMax(1, waitMs);
    int rc = SQLITE_OK;
    do {
        // At least one slice of 256 pages is copied even with waitMs 0, about 1 MiB when pages are
        // 4096 bytes. Further slices follow until the time is used up.
        rc = sqlite3_backup_step(FSqlite->Backup, 256);
        FPages = sqlite3_backup_pagecount(FSqlite->Backup);
        FPagesLeft = sqlite3_backup_remaining(FSqlite->Backup);
    } while (rc == SQLITE_OK && QDateTime::currentMSecsSinceEpoch() < until);
    if (rc == SQLITE_OK) {
        FBusySinceMs = 0;
        return true;
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        // Another program holds a write lock for a moment: try again on
        // the next step, for a while.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Remembers when the lock was first met; a successful slice sets it back to 0, so the
        // thirty seconds count one unbroken wait and not the sum of several.
        if (FBusySinceMs == 0)
            FBusySinceMs = now;
        if (now - FBusySinceMs > kLockedGiveUpMs)
            throw EBackupError(QStringLiteral("backup: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(qMin(waitMs, 50)));
        return true;
    }
    if (rc != SQLITE_DONE)
        throw EBackupError(QStringLiteral("backup: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    // Finishing releases the destination for the statements below. The pointer is cleared so that
    // the destructor does not finish it again.
    sqlite3_backup_finish(FSqlite->Backup);
    FSqlite->Backup = nullptr;
    sqlite3 *dst = FSqlite->Dst.Db;
    // One self-contained file: no write-ahead log beside the copy.
    ExecOn(dst, "PRAGMA journal_mode=DELETE");
    const QString check = IntegrityCheck(dst);
    if (check != QLatin1String("ok"))
        throw EBackupError(QStringLiteral("integrity check of the copy failed: %1").arg(check));
    // Closed before the rename, so that SQLite has let go of the file. On failure Dst keeps the
    // handle and its destructor tries again.
    if (sqlite3_close(dst) != SQLITE_OK)
        throw EBackupError(SqliteError(dst, "backup file"));
    FSqlite->Dst.Db = nullptr;
    return false;
}

// ---- PostgreSQL -----------------------------------------------------------------

void TBackupRun::StartPostgreSQL()
{
    const TDbConnectInfo &info = FConn.ConnectInfo();
    FProgram = TDatabaseBackup::PgDumpProgram();
    if (FProgram.isEmpty())
        throw EBackupError(QStringLiteral("pg_dump was not found (Debian package postgresql-client)"));

    // The tables to dump give the progress; unknown when the catalogue
    // cannot be read.
    FTables = -1;
    // With FTables at -1 Percent() answers -1, so a failed count costs only the progress figure.
    FTablesDone = 0;
    if (FConn.Connected()) {
        try {
            FTables =
                FConn
                    .SQLValue(QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_tables WHERE schemaname "
                                             "NOT IN ('pg_catalog', 'information_schema')"),
                              -1)
                    .toInt();
        } catch (const std::exception &e) {
            // Only the progress figure needs it: the backup goes on.
            qCWarning(lcAdmin) << "backup: table count:" << e.what();
        }
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq prefers PGPASSWORD to a password file, so an inherited one would override the
    // connection's own password.
    env.remove(QStringLiteral("PGPASSWORD"));
    // libpq takes 0 as waiting without end; the lower bound turns a setting of 0 into 2 seconds.
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QString::number(qMax(2, info.ConnectTimeoutSec)));
    // The password reaches the child only through a password file that
    // only we can read, removed with this folder.
    FSecretDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorvin-backup-XXXXXX"));
    if (!info.Password.isEmpty()) {
        if (!FSecretDir->isValid())
            throw EBackupError(QStringLiteral("cannot create a temporary folder"));
        const QString passFile = FSecretDir->filePath(QStringLiteral("pgpass"));
        // O_EXCL makes an already existing file an error. The 0600 mode is also needed by libpq,
        // which ignores a password file that group or others can access.
        const int fd = ::open(QFile::encodeName(passFile).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw EBackupError(QStringLiteral("cannot write the password file"));
        const QByteArray line = TDatabaseBackup::PassFileLine(info.Password);
        const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        ::close(fd);
        if (!ok)
            throw EBackupError(QStringLiteral("cannot write the password file"));
        env.insert(QStringLiteral("PGPASSFILE"), passFile);
    } else {
        env.remove(QStringLiteral("PGPASSFILE"));
    }

    // --verbose names each table as its rows are dumped: the progress.
    QStringList args{QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                     QStringLiteral("--verbose"), QStringLiteral("--file=") + FTmpName};
    if (!info.Host.isEmpty())
        args << QStringLiteral("--host=") + info.Host;
    args << QStringLiteral("--port=") + QString::number(info.Port);
    if (!info.Login.isEmpty())
        args << QStringLiteral("--username=") + info.Login;
    // The name was checked to hold letters, digits, '_', '.', '-' only, so
    // pg_dump cannot take it for a connection string.
    args << QStringLiteral("--dbname=") + info.Database;

    FToolErrors.clear();
    FToolOutput.clear();
    FProc = std::make_unique<QProcess>();
    FProc->setProcessEnvironment(env);
    FProc->setProgram(FProgram);
    FProc->setArguments(args);
    // With no input and --no-password, pg_dump fails at once when a password is missing, where it
    // would otherwise wait for an answer nobody can give.
    FProc->setStandardInputFile(QProcess::nullDevice());
    FProc->start();
    if (!FProc->waitForStarted(10000))
        throw EBackupError(QStringLiteral("%1: %2").arg(FProgram, FProc->errorString()));
}

// Splits standard error into lines, counting table notices and keeping what looks like an error
// for the failure text. A read can end inside a line, so an unfinished tail stays in FToolOutput
// for the next call; with all set, after the process has ended, the tail is taken as a line too.
void TBackupRun::ReadToolOutput(bool all)
{
    // The lines of --verbose are "pg_dump: <what it does>"; its failures
    // are "pg_dump: error: ...", with detail and hint lines, or come from
    // the server without the prefix.
    static const QRegularExpression notice(QStringLiteral("^pg_dump: (?!error|warning|detail|hint|fatal)"));
    FToolOutput += FProc->readAllStandardError();
    FProc->readAllStandardOutput();
    while (!FToolOutput.isEmpty()) {
        qsizetype end = FToolOutput.indexOf('\n');
        if (end < 0 && !all)
            break;
        if (end < 0)
            end = FToolOutput.size();
        const QString line = QString::fromLocal8Bit(FToolOutput.left(end)).trimmed();
        FToolOutput.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("pg_dump: dumping contents of table")))
            ++FTablesDone;
        else if (!notice.match(line).hasMatch())
            FToolErrors << line;
    }
}

bool TBackupRun::StepPostgreSQL(int waitMs)
{
    // waitForFinished also returns when the wait runs out, so the state is read again before the
    // process counts as finished.
    if (FProc->state() != QProcess::NotRunning)
        FProc->waitForFinished(qMax(0, waitMs));
    const bool finished = FProc->state() == QProcess::NotRunning;
    ReadToolOutput(finished);
    if (!finished)
        return true;
    const QString errText = FToolErrors.join(QLatin1Char('\n'));
    // The exit code means something only after a normal exit, so a crash or kill is tested first.
    if (FProc->exitStatus() != QProcess::NormalExit)
        throw EBackupError(errText.isEmpty() ? QStringLiteral("pg_dump did not finish") : errText);
    if (FProc->exitCode() != 0)
        throw EBackupError(errText.isEmpty()
                               ? QStringLiteral("pg_dump ended with code %1").arg(FProc->exitCode())
                               : errText);
    // Exit code 0 is not enough: a custom-format archive begins with the bytes PGDMP, and an empty
    // or different file is rejected here before it can replace an older backup.
    QFile out(FTmpName);
    if (!out.open(QIODevice::ReadOnly) || out.read(5) != QByteArrayLiteral("PGDMP"))
        throw EBackupError(QStringLiteral("pg_dump wrote no archive"));
    return false;
}

/*
 * Writes the connected database to one backup file. Backup checks the target, creates a temporary
 * file beside it, lets the engine's own routine fill and check that file, and renames it over the
 * target as the last step that can fail. A failure on the way is thrown as EBackupError, and the
 * temporary file is removed as the stack unwinds. The SQLite path works on the connection's open
 * handle, so it needs a live connection; the PostgreSQL path starts pg_dump with the connection's
 * settings.
 */
#include "sysbackup.h"

#include "admin_strings.h"
#include "framework_strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDriver>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVersionNumber>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

// Syncs a file or folder; best effort (a folder may refuse on some file
// systems).
void SyncPath(const QString &path)
{
    // Read-only is enough for fsync, and a folder cannot be opened for writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Closes the copy when an exception leaves BackupSQLite early. SQLite can hand back a handle even
// from a failed open, and that one is closed here too.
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
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
}

void ExecOn(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases it.
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw EBackupError(msg);
    }
}

// "ok" as the one row of the integrity check, else the rows it reported.
QString IntegrityCheck(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
        return SqliteError(db, "integrity check");
    QStringList rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    // The loop also ends on an error; only SQLITE_DONE means that the list of rows is complete.
    if (rc != SQLITE_DONE)
        return SqliteError(db, "integrity check");
    return rows.join(QLatin1Char('\n'));
}

bool SamePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    // Canonical paths resolve symbolic links but exist only for existing files. Otherwise the
    // cleaned absolute paths are compared, so /a/../b equals /b.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

}  // namespace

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
        // Folder names are compared as version numbers: 16 beats 9.6, which plain text order would
        // put the other way round.
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFileInfo(candidate).isExecutable() && (best.isEmpty() || n > bestVersion)) {
            best = candidate;
            bestVersion = n;
        }
    }
    return best;
}

QByteArray TDatabaseBackup::PassFileLine(const QString &password)
{
    QByteArray escaped;
    // The password a:b\c becomes a\:b\\c. Going byte by byte is fine in UTF-8, where no byte of a
    // multi-byte character equals ':' or '\'.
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

void TDatabaseBackup::Backup(const QString &fileName)
{
    if (fileName.trimmed().isEmpty())
        throw EBackupError(APP_SYS_Tip_InputBackupFile);
    const QFileInfo target(QDir::current().absoluteFilePath(fileName));
    const QString targetPath = target.absoluteFilePath();
    if (target.isDir())
        throw EBackupError(QStringLiteral("%1: is a folder").arg(targetPath));
    if (FConn.Engine() == TDbEngine::SQLite) {
        const QString dbFile = FConn.ConnectInfo().SQLiteFile;
        // Renaming a backup over the database or one of its companion files would destroy live
        // data, so all four names are refused.
        for (const QString &own : {dbFile, dbFile + QStringLiteral("-wal"), dbFile + QStringLiteral("-shm"),
                                   dbFile + QStringLiteral("-journal")})
            if (SamePath(targetPath, own))
                throw EBackupError(APP_SYS_Tip_BackupIsDatabase);
    }
    const QString dir = target.absolutePath();
    if (!QFileInfo(dir).isDir())
        throw EBackupError(QStringLiteral("%1: no such folder").arg(dir));

    // The copy is made beside the target so that the rename stays on one
    // file system; created 0600, removed unless it becomes the backup.
    QTemporaryFile tmp(dir + QLatin1Char('/') + target.fileName() + QStringLiteral(".XXXXXX.tmp"));
    // Opening creates the file and settles its final name. Closing it keeps both, so the engine's
    // routine can write to it by name.
    if (!tmp.open())
        throw EBackupError(QStringLiteral("%1: %2").arg(dir, tmp.errorString()));
    const QString tmpName = tmp.fileName();
    tmp.close();

    if (FConn.Engine() == TDbEngine::SQLite)
        BackupSQLite(tmpName);
    else
        BackupPostgreSQL(tmpName);

    // The contents are synced before the rename and the folder after it, so that a power cut
    // should not leave the target name on half-written data.
    SyncPath(tmpName);
    if (::rename(QFile::encodeName(tmpName).constData(), QFile::encodeName(targetPath).constData()) != 0)
        throw EBackupError(QStringLiteral("%1: %2").arg(targetPath, QString::fromLocal8Bit(strerror(errno))));
    // The temporary name no longer exists, so the destructor has nothing left to remove.
    tmp.setAutoRemove(false);
    SyncPath(dir);
}

void TDatabaseBackup::BackupSQLite(const QString &tmpName)
{
    if (!FConn.Connected())
        throw EBackupError(QStringLiteral("not connected"));
    const QVariant h = FConn.Database().driver()->handle();
    // data() is an untyped pointer, so the type name must match before the cast. The variant holds
    // a sqlite3 pointer, hence the double indirection below; the connection itself stays Qt's and
    // is not closed here.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw EBackupError(QStringLiteral("no SQLite handle"));
    sqlite3 *src = *static_cast<sqlite3 *const *>(h.data());
    if (!src)
        throw EBackupError(QStringLiteral("no SQLite handle"));

    TSqliteHandle dst;
    // Without SQLITE_OPEN_CREATE the open works only on the temporary file already made, which
    // keeps its 0600 mode.
    if (sqlite3_open_v2(QFile::encodeName(tmpName).constData(), &dst.Db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw EBackupError(SqliteError(dst.Db, "backup file"));
    sqlite3_busy_timeout(dst.Db, 5000);
    // Another program may hold a write lock for a moment: retry the copy
    // for a while before giving up.
    for (int attempt = 0;; ++attempt) {
        // Each attempt begins a new backup from the first page. Up to 50 pauses of 100 ms give
        // about 5 seconds of waiting, besides any time SQLite itself waits on a lock; the 51st
        // busy attempt throws.
        sqlite3_backup *b = sqlite3_backup_init(dst.Db, "main", src, "main");
        if (!b)
            throw EBackupError(SqliteError(dst.Db, "backup"));
        // -1 copies all remaining pages in a single step.
        const int rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc == SQLITE_DONE)
            break;
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && attempt < 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        throw EBackupError(QStringLiteral("backup: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
    // One self-contained file: no write-ahead log beside the copy.
    ExecOn(dst.Db, "PRAGMA journal_mode=DELETE");
    const QString check = IntegrityCheck(dst.Db);
    if (check != QLatin1String("ok"))
        throw EBackupError(QStringLiteral("integrity check of the copy failed: %1").arg(check));
    // Closed by hand so that a failing close is reported; the handle is then cleared to keep the
    // destructor from closing it twice.
    if (sqlite3_close(dst.Db) != SQLITE_OK)
        throw EBackupError(SqliteError(dst.Db, "backup file"));
    dst.Db = nullptr;
}

void TDatabaseBackup::BackupPostgreSQL(const QString &tmpName)
{
    const TDbConnectInfo &info = FConn.ConnectInfo();
    const QString program = PgDumpProgram();
    if (program.isEmpty())
        throw EBackupError(QStringLiteral("pg_dump was not found (Debian package postgresql-client)"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq prefers PGPASSWORD to a password file, so an inherited value would override the one
    // written below.
    env.remove(QStringLiteral("PGPASSWORD"));
    // libpq takes a timeout of 0 as no limit, so the value is kept at 2 seconds or more.
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QString::number(qMax(2, info.ConnectTimeoutSec)));
    // The password reaches the child only through a password file that
    // only we can read, removed with this folder.
    QTemporaryDir secretDir(QDir::tempPath() + QStringLiteral("/quorvin-backup-XXXXXX"));
    if (!info.Password.isEmpty()) {
        if (!secretDir.isValid())
            throw EBackupError(QStringLiteral("cannot create a temporary folder"));
        const QString passFile = secretDir.filePath(QStringLiteral("pgpass"));
        const int fd = ::open(QFile::encodeName(passFile).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw EBackupError(QStringLiteral("cannot write the password file"));
        const QByteArray line = PassFileLine(info.Password);
        // A short write counts as a failure, since a cut-off password would only show up as a
        // refused login.
        const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        ::close(fd);
        if (!ok)
            throw EBackupError(QStringLiteral("cannot write the password file"));
        env.insert(QStringLiteral("PGPASSFILE"), passFile);
    } else {
        // With no password set, an inherited password file must not be used either.
        env.remove(QStringLiteral("PGPASSFILE"));
    }

    // With --no-password a missing password makes pg_dump fail instead of waiting for an answer
    // that nobody can type.
    QStringList args{QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                     QStringLiteral("--file=") + tmpName};
    if (!info.Host.isEmpty())
        args << QStringLiteral("--host=") + info.Host;
    args << QStringLiteral("--port=") + QString::number(info.Port);
    if (!info.Login.isEmpty())
        args << QStringLiteral("--username=") + info.Login;
    // The name was checked to hold letters, digits, '_', '.', '-' only, so
    // pg_dump cannot take it for a connection string.
    args << QStringLiteral("--dbname=") + info.Database;

    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setProgram(program);
    proc.setArguments(args);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start();
    if (!proc.waitForStarted(10000))
        throw EBackupError(QStringLiteral("%1: %2").arg(program, proc.errorString()));
    // No time limit, as a large database may take long; the calling thread blocks until pg_dump
    // ends.
    proc.waitForFinished(-1);
    const QString errText = QString::fromLocal8Bit(proc.readAllStandardError()).trimmed();
    if (proc.exitStatus() != QProcess::NormalExit)
        throw EBackupError(errText.isEmpty() ? QStringLiteral("pg_dump did not finish") : errText);
    if (proc.exitCode() != 0)
        throw EBackupError(
            errText.isEmpty() ? QStringLiteral("pg_dump ended with code %1").arg(proc.exitCode()) : errText);
    // A custom-format archive starts with PGDMP, so an exit code of 0 alone is not taken as
    // success.
    QFile out(tmpName);
    if (!out.open(QIODevice::ReadOnly) || out.read(5) != QByteArrayLiteral("PGDMP"))
        throw EBackupError(QStringLiteral("pg_dump wrote no archive"));
}

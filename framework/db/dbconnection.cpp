/*
 * Opens, configures and closes one database connection, SQLite or PostgreSQL, and issues the keys
 * for new records. ConnectSystemDatabase runs the whole path: ResolveServer turns the server text
 * into a TDbConnectInfo, Open connects with it, OpenSession and ApplyCommandTimeout set up the
 * session, and a table check confirms the database. Record keys combine a process-wide master key
 * with a counter, so SetMasterKey must come before GetNextRecordKey.
 */
#include "dbconnection.h"
#include "dbconnectionparts.h"

#include "dbtransaction.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <sqlite3.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>

// ---- Connection ------------------------------------------------------------

TMyADOConnection::TMyADOConnection() : FEvents(std::make_unique<TDbConnectionEvents>())
{
    // Qt registers connections by name for the whole process, so a number from an atomic counter
    // keeps two objects from sharing a name, also across threads.
    static std::atomic<int> counter{0};
    FConnName = QStringLiteral("quorvin_db_%1").arg(++counter);
}

TMyADOConnection::~TMyADOConnection()
{
    Close();
    // The handle must be let go before removeDatabase, which expects no QSqlDatabase to refer to
    // the connection any more. The retired handles below follow the same order, with the name read
    // first because the reset loses it.
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnName);
    for (QSqlDatabase &old : FRetired) {
        const QString name = old.connectionName();
        old = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

// Closes what was open, connects and sets up the session. A failed connection raises
// EDbConnectError with a classified cause. FInfo is stored before the attempt, so
// SetConnected(true) can try the same target again.
void TMyADOConnection::Open(const TDbConnectInfo &info)
{
    PinLocalTimeZone();
    Close();
    FInfo = info;
    FDialect = TDbDialect(info.Engine);
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnName);
    if (info.Engine == TDbEngine::SQLite) {
        // SQLite would create a missing file on opening, so its absence is checked first. A
        // missing file in an existing folder counts as NoDatabase, a missing folder as NoServer.
        if (!info.CreateSQLiteFile && !QFileInfo(info.SQLiteFile).isFile()) {
            const auto cause = QFileInfo(QFileInfo(info.SQLiteFile).absolutePath()).isDir()
                                   ? TDbConnectFailure::NoDatabase
                                   : TDbConnectFailure::NoServer;
            throw EDbConnectError(cause, ConnectFailureText(info, cause));
        }
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnName);
        FDb.setDatabaseName(info.SQLiteFile);
        // Until the command time-out is applied below.
        FDb.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qMax(1, info.ConnectTimeoutSec) * 1000));
    } else {
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FConnName);
        FDb.setHostName(info.Host);
        FDb.setPort(info.Port);
        FDb.setDatabaseName(info.Database);
        FDb.setUserName(info.Login);
        if (!info.Password.isEmpty())
            FDb.setPassword(info.Password);
        // At least 1, because PostgreSQL's client library takes a connect_timeout of 0 as waiting
        // without limit.
        FDb.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(qMax(1, info.ConnectTimeoutSec)));
    }
    if (!FDb.open()) {
        // The error is read before the handle is reset, since it belongs to that handle.
        const QSqlError e = FDb.lastError();
        const QString msg = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnName);
        const TDbConnectFailure cause = ClassifyConnectFailure(info.Engine, msg);
        throw EDbConnectError(cause, ConnectFailureText(info, cause, msg));
    }
    // Dropped so that ApplyCommandTimeout builds a new queue for the file now opened; it keeps an
    // existing one.
    FWriters.reset();
    FOpenWanted = true;
    FTransDepth = 0;
    FTransWrote = FTransLost = false;
    FCommitNotes.clear();
    FAway = false;
    // Set just while OpenSession runs, and taken back on a throw as well.
    FOpening = true;
    try {
        OpenSession();
    } catch (...) {
        FOpening = false;
        throw;
    }
    FOpening = false;
}

void TMyADOConnection::OpenSession()
{
    if (FInfo.Engine == TDbEngine::SQLite) {
        // Several programs share the file.
        Execute(QStringLiteral("PRAGMA journal_mode=WAL"), {});
        // synchronous stays FULL: a commit is on the disk before the pumps
        // answer its events, and an answered event is gone from its device.
    } else {
        Execute(QStringLiteral("SET client_min_messages TO warning"), {});
    }
    ApplyCommandTimeout();
    FSchemaLoaded = false;
}

void TMyADOConnection::SetCommandTimeout(int seconds)
{
    // Negative values become 0, which means no limit. While disconnected the value is only kept,
    // and OpenSession applies it at the next open.
    FCommandTimeout = qMax(0, seconds);
    if (Connected())
        ApplyCommandTimeout();
}

void TMyADOConnection::SetLockWaitMs(int ms)
{
    FLockWaitMs = qMax(0, ms);
    // A positive lock wait overrides the command time-out for the writer queue; 0 falls back to
    // it. Before the queue exists the value is only kept, and ApplyCommandTimeout picks it up.
    if (FWriters)
        FWriters->TimeoutMs = FLockWaitMs > 0 ? FLockWaitMs : qint64(FCommandTimeout) * 1000;
}

void TMyADOConnection::ApplyCommandTimeout()
{
    // No statement waits for ever behind another program's transaction
    // unless the time-out is 0.
    const qint64 ms = qint64(FCommandTimeout) * 1000;
    if (FDialect.IsSQLite()) {
        if (!FWriters)
            FWriters = std::make_unique<TSQLiteWriterQueue>(FInfo.SQLiteFile);
        FWriters->TimeoutMs = FLockWaitMs > 0 ? FLockWaitMs : ms;
        // Replaces the busy time-out given in the connect options, as SQLite holds one busy
        // handler per connection. SQLite keeps the raw FWriters pointer, so the queue must live
        // until the handle is closed or gets another handler.
        if (sqlite3 *db = SQLiteHandle(FDb))
            sqlite3_busy_handler(db, &TSQLiteWriterQueue::Busy, FWriters.get());
    } else {
        // The statement's own limit a second later, so that a statement that
        // waited the whole time for a lock is told as a lock wait.
        Execute(QStringLiteral("SET statement_timeout = %1").arg(ms > 0 ? ms + 1000 : 0), {});
        Execute(QStringLiteral("SET lock_timeout = %1").arg(ms), {});
    }
}

// Can be called in any state, also when nothing is open; Open and the destructor rely on that. An
// open transaction is rolled back unless it is already lost, and then the transaction, schema and
// retry state is reset.
void TMyADOConnection::Close()
{
    ClearStatements();
    ForgetPgStatements();
    if (FDb.isValid() && FDb.isOpen()) {
        if (FTransDepth > 0 && !FTransLost)
            FDb.rollback();
        FDb.close();
    }
    FOpenWanted = false;
    FTransDepth = 0;
    FTransWrote = FTransLost = false;
    FCommitNotes.clear();
    FSchemaLoaded = false;
    FAway = false;
    FPauseMs = 0;
    if (FRetryTimer)
        FRetryTimer->stop();
}

bool TMyADOConnection::Connected() const
{
    // While FAway is set the connection counts as closed, even if Qt still reports it open.
    return FDb.isValid() && FDb.isOpen() && !FAway;
}

void TMyADOConnection::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (value) {
        if (FLoading)
            return;  // a connection is never opened while being loaded
        // Uses the settings of the last Open call.
        Open(FInfo);
    } else {
        Close();
    }
}

// ---- Record keys -----------------------------------------------------------

static std::atomic<qint64> GMasterKey{0};
// Taken by the program's threads at once (the event pump stores on its own).
static std::atomic<qint64> GLoginCounter{0};

// Accepts 0 up to RecordKeySpace - 1. The counter starts over with the new master key, so setting
// the same master key again would repeat keys already given out.
void SetMasterKey(qint64 masterKey)
{
    if (masterKey < 0 || masterKey >= RecordKeySpace)
        DatabaseError(QStringLiteral("Master key number %1 is outside the record key space").arg(masterKey));
    GMasterKey = masterKey;
    GLoginCounter = 0;
}

qint64 GetMasterKey()
{
    return GMasterKey;
}

// Gives exactly n digits, padded with zeros on the left: 71 is 1 * 36 + 35, so with n = 5 it
// becomes "0001Z". Higher digits that don't fit are cut off, so the value must be below 36 to the
// power n to stay unique.
QByteArray IntToBase36(qint64 value, int n)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The upper limit matches the 40 zeros of padding below, which also supply the digits for a
    // value of 0.
    n = qBound(1, n, 40);
    QByteArray text;
    while (value > 0) {
        text.prepend(digits[value % 36]);
        value /= 36;
    }
    text = QByteArray(40, '0') + text;
    return text.right(n);
}

QByteArray GetNextRecordKey()
{
    // The atomic increment gives concurrent threads different numbers, starting at 1. Master key
    // 37 with counter 1 gives "00011" and "00001", so the key is "0001100001".
    const qint64 counter = ++GLoginCounter;
    if (counter >= RecordKeySpace)
        DatabaseError(QStringLiteral("The record keys of this login are used up; log in again"));
    return IntToBase36(GMasterKey, 5) + IntToBase36(counter, 5);
}

// Raises the stored number by one and returns the new value. Doing both in one UPDATE keeps two
// programs from reading the same number. The errors are raised before Commit, so a missing or
// out-of-range key doesn't commit the increment.
qint64 FND_GetNextSystemKey(TMyADOConnection &conn, const QString &keyName)
{
    TDbTransaction trans(conn);
    qint64 value = 0;
    bool found = false;
    {
        QSqlQuery q = conn.Execute(QStringLiteral("UPDATE SYS_SystemKey SET KeyValue = KeyValue + 1 "
                                                  "WHERE KeyName = ? RETURNING KeyValue"),
                                   {keyName});
        // A row whose KeyValue is null is reported as missing, like no row at all.
        if (q.next() && !q.value(0).isNull()) {
            value = q.value(0).toLongLong();
            found = true;
        }
        // The statement must be finished before the commit, as SQLite refuses to commit while a
        // writing statement is still active.
        q.finish();
    }
    if (!found)
        DatabaseError(QStringLiteral("The key '%1' of SYS_SystemKey is missing").arg(keyName));
    if (value <= 0 || value >= RecordKeySpace)
        DatabaseError(
            QStringLiteral("The key '%1' of SYS_SystemKey is outside the record key space").arg(keyName));
    trans.Commit();
    return value;
}

// ---- Login rule ------------------------------------------------------------

QString DefaultSQLiteFolder()
{
    // The program's own variable is taken as the complete folder; the general data folder gets a
    // subfolder added.
    const QString own = qEnvironmentVariable("QUORVIN_DATA_DIR");
    if (!own.isEmpty())
        return own;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/quorvin");
}

static bool IsSafeDatabaseName(const QString &name)
{
    // ResolveServer builds a file name from this text, so slashes and a leading dot don't match:
    // "../x" is refused, "main_2.db" accepted.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return re.match(name).hasMatch();
}

QString OperatingSystemUser()
{
    // Goes by the effective user id; the USER variable serves only when that id has no account
    // entry.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Decides the engine from the form of the server text. Empty or "(local)" means SQLite in the
// default folder. A text with a slash, or starting with a dot or tilde, is a folder: PostgreSQL if
// it holds a server socket, else SQLite. Anything else is a PostgreSQL host. The database name is
// checked first for all of them.
TDbConnectInfo ResolveServer(const QString &server, const QString &database, const QString &login)
{
    TDbConnectInfo info;
    info.Login = login;
    info.Database = database;
    const QString s = server.trimmed();
    if (!IsSafeDatabaseName(database))
        DatabaseError(QStringLiteral("Invalid database name '%1'").arg(database));
    const bool local = s.isEmpty() || s.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0;
    const bool isPath = !local && (s.startsWith(QLatin1Char('/')) || s.startsWith(QLatin1Char('.')) ||
                                   s.startsWith(QLatin1Char('~')) || s.contains(QLatin1Char('/')));
    if (local || isPath) {
        QString folder = local ? DefaultSQLiteFolder() : s;
        int port = 0;
        static const QRegularExpression portSuffix(QStringLiteral("^(.*):(\\d{1,5})$"));
        const auto m = portSuffix.match(folder);
        // The ending is taken as a port only if the rest is an existing folder: "/run/pg:5433"
        // then means folder /run/pg and port 5433. Otherwise the colon stays part of the folder
        // name.
        if (!local && m.hasMatch() && QFileInfo(m.captured(1)).isDir()) {
            folder = m.captured(1);
            port = m.captured(2).toInt();
        }
        if (folder.startsWith(QLatin1Char('~')))
            folder = QDir::homePath() + folder.mid(1);
        // A folder with a PostgreSQL socket is the server's socket folder.
        if (!local) {
            const QDir dir(folder);
            const QStringList sockets =
                dir.entryList({port ? QStringLiteral(".s.PGSQL.%1").arg(port) : QStringLiteral(".s.PGSQL.*")},
                              QDir::System | QDir::Hidden);
            for (const QString &sock : sockets) {
                // The server's lock file matches the wildcard too, but is no socket.
                if (sock.endsWith(QLatin1String(".lock")))
                    continue;
                info.Engine = TDbEngine::PostgreSQL;
                info.Host = dir.absolutePath();
                // The port is the number after the last dot, 5432 for ".s.PGSQL.5432". Without a
                // given port the first socket listed wins.
                info.Port = sock.mid(sock.lastIndexOf(QLatin1Char('.')) + 1).toInt();
                info.Password = qEnvironmentVariable("QUORVIN_DB_PASSWORD");
                if (info.Login.isEmpty())
                    info.Login = OperatingSystemUser();
                return info;
            }
        }
        info.Engine = TDbEngine::SQLite;
        info.SQLiteFile = QDir(folder).absoluteFilePath(database + QStringLiteral(".db"));
        return info;
    }
    info.Engine = TDbEngine::PostgreSQL;
    info.Host = s;
    static const QRegularExpression hostPort(QStringLiteral("^\\[?([^\\]]*?)\\]?:(\\d{1,5})$"));
    const auto m = hostPort.match(s);
    // "db1:5433" gives host db1 and port 5433, and "[host]:5433" drops the brackets. A text with
    // several colons and no brackets is an IPv6 address and stays whole as the host, with the port
    // left at its default.
    if (m.hasMatch() && (s.count(QLatin1Char(':')) == 1 || s.startsWith(QLatin1Char('[')))) {
        info.Host = m.captured(1);
        info.Port = m.captured(2).toInt();
    } else if (s.startsWith(QLatin1Char('['))) {
        info.Host = s.mid(1, s.size() - 2);
    }
    info.Password = qEnvironmentVariable("QUORVIN_DB_PASSWORD");
    if (info.Login.isEmpty())
        info.Login = OperatingSystemUser();
    return info;
}

void ConnectSystemDatabase(TMyADOConnection &conn, const QString &server, const QString &database,
                           const QString &login, int connectTimeoutSec)
{
    TDbConnectInfo info = ResolveServer(server, database, login);
    info.ConnectTimeoutSec = connectTimeoutSec;
    // A mistyped database name then fails with NoDatabase and leaves no new empty file behind.
    info.CreateSQLiteFile = false;
    conn.Open(info);
    // This table marks a system database. The connection is closed before the error is raised, so
    // the caller isn't left connected to some other database.
    if (!conn.TableExists(QStringLiteral("SYS_SystemKey"))) {
        conn.Close();
        throw EDbConnectError(TDbConnectFailure::NotSystemDatabase,
                              ConnectFailureText(info, TDbConnectFailure::NotSystemDatabase));
    }
}

#include "dbconnection.h"

#include "dbdataset.h"
#include "dblog.h"
#include "dbstrings.h"
#include "dbtransaction.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <libpq-fe.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <optional>

// ---- Dialect ---------------------------------------------------------------

QString TDbDialect::FlagType() const
{
    // SQLite keeps the declared name, which tells the data set that the
    // column is a flag; PostgreSQL reports a domain's base type, so the data
    // set looks the domain up in the catalogue.
    return IsSQLite() ? QStringLiteral("boolean") : QStringLiteral("qflag");
}

QString TDbDialect::TimestampType() const
{
    return IsSQLite() ? QStringLiteral("timestamp") : QStringLiteral("timestamp(3)");
}

QString TDbDialect::InsertSkippingDuplicate(const QString &rest, const QString &uniqueColumns) const
{
    // Both engines take the same form. Only the named index is skipped: any
    // other broken rule (another key, a NOT NULL) still fails the statement.
    return QStringLiteral("INSERT INTO %1 ON CONFLICT (%2) DO NOTHING").arg(rest, uniqueColumns);
}

QString TDbDialect::BlobType() const
{
    return IsSQLite() ? QStringLiteral("blob") : QStringLiteral("bytea");
}

QString TDbDialect::AuditColumns() const
{
    const QString ts = TimestampType();
    return QStringLiteral("SYS_CreateID varchar(10), SYS_CreateTime %1, SYS_ModifyID varchar(10), "
                          "SYS_ModifyTime %1, SYS_DeptID varchar(10), SYS_NodeID varchar(10), "
                          "SYS_TSP bigint")
        .arg(ts);
}

QStringList TDbDialect::RowVersionTrigger(const QString &table) const
{
    if (IsSQLite()) {
        // One counter for the whole database, as a row version must never
        // come back after a delete and a new insert of the same key. The
        // inner update changes SYS_TSP, so the WHEN stops it re-firing.
        const QString bump =
            QStringLiteral(
                "UPDATE SYS_TSPCounter SET Value = Value + 1; "
                "UPDATE %1 SET SYS_TSP = (SELECT Value FROM SYS_TSPCounter) WHERE rowid = NEW.rowid; ")
                .arg(table);
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_TSPIns AFTER INSERT ON %1 "
                               "FOR EACH ROW BEGIN %2END")
                    .arg(table, bump),
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_TSPUpd AFTER UPDATE ON %1 "
                               "FOR EACH ROW WHEN NEW.SYS_TSP IS OLD.SYS_TSP BEGIN %2END")
                    .arg(table, bump)};
    }
    return {QStringLiteral("CREATE OR REPLACE TRIGGER %1_tsp BEFORE INSERT OR UPDATE ON %1 "
                           "FOR EACH ROW EXECUTE FUNCTION sys_bump_tsp()")
                .arg(table)};
}

QString TDbDialect::DateTimeText(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QVariant TDbDialect::ToDbValue(const QVariant &value) const
{
    if (value.isNull())
        return value;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QDateTime:
        return DateTimeText(value.toDateTime());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    default:
        return value;
    }
}

QString TDbDialect::EscapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// ---- Writers of one SQLite file --------------------------------------------

// SQLite's own busy handler sleeps ever longer between its looks at the
// write lock (up to 100 ms), so a writer committing short transactions back
// to back takes the lock again in the moment between two of them, and the
// waiter can miss every such gap for seconds. Waiters here look every
// fraction of a millisecond, and say that they wait with a shared lock on a
// side file "<database>-writers" (open-file-description locks, so two
// connections of one process see each other as two programs do); a writer
// about to take the write lock first gives way while someone waits, for at
// most kGiveWayMs. Back-to-back writers then take turns.
struct TSQLiteWriterQueue {
    static constexpr qint64 kGiveWayMs = 100;
    int Fd = -1;
    bool Waiting = false;
    qint64 TimeoutMs = 0;  // 0: no limit
    QElapsedTimer Since;   // of the current wait

    explicit TSQLiteWriterQueue(const QString &dbFile)
    {
        const QByteArray path = QFile::encodeName(dbFile + QStringLiteral("-writers"));
        Fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (Fd < 0)
            Fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            qCWarning(lcDb) << "no writers' file beside" << dbFile << "- writers do not take turns";
    }
    ~TSQLiteWriterQueue()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TSQLiteWriterQueue(const TSQLiteWriterQueue &) = delete;
    TSQLiteWriterQueue &operator=(const TSQLiteWriterQueue &) = delete;

    static flock WaitByte(short type)
    {
        flock fl{};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        return fl;
    }
    void SetWaiting(bool on)
    {
        if (Waiting == on)
            return;
        Waiting = on;
        if (Fd < 0)
            return;
        flock fl = WaitByte(on ? F_RDLCK : F_UNLCK);
        ::fcntl(Fd, F_OFD_SETLK, &fl);
    }
    bool OthersWaiting() const
    {
        if (Fd < 0)
            return false;
        flock fl = WaitByte(F_WRLCK);
        return ::fcntl(Fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    }
    void GiveWay() const
    {
        if (!OthersWaiting())
            return;
        // Never longer than the wait for the lock itself.
        const qint64 limit = TimeoutMs > 0 ? qMin(kGiveWayMs, TimeoutMs) : kGiveWayMs;
        QElapsedTimer t;
        t.start();
        while (OthersWaiting() && t.elapsed() < limit)
            ::usleep(100);
    }
    static int Busy(void *self, int count)
    {
        auto *q = static_cast<TSQLiteWriterQueue *>(self);
        if (count == 0) {
            q->Since.start();
            q->SetWaiting(true);
        }
        if (q->TimeoutMs > 0 && q->Since.elapsed() >= q->TimeoutMs) {
            q->SetWaiting(false);
            return 0;  // the statement fails with SQLITE_BUSY
        }
        ::usleep(count < 100 ? 200 : 1000);
        return 1;
    }
};

namespace {
sqlite3 *SQLiteHandle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.data());
}
}  // namespace

// ---- Connection ------------------------------------------------------------

TMyADOConnection::TMyADOConnection() : FEvents(std::make_unique<TDbConnectionEvents>())
{
    static std::atomic<int> counter{0};
    FConnName = QStringLiteral("quorvin_db_%1").arg(++counter);
}

TMyADOConnection::~TMyADOConnection()
{
    Close();
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnName);
    for (QSqlDatabase &old : FRetired) {
        const QString name = old.connectionName();
        old = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

void TMyADOConnection::Open(const TDbConnectInfo &info)
{
    PinLocalTimeZone();
    Close();
    FInfo = info;
    FDialect = TDbDialect(info.Engine);
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnName);
    if (info.Engine == TDbEngine::SQLite) {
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
        FDb.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(qMax(1, info.ConnectTimeoutSec)));
    }
    if (!FDb.open()) {
        const QSqlError e = FDb.lastError();
        const QString msg = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnName);
        const TDbConnectFailure cause = ClassifyConnectFailure(info.Engine, msg);
        throw EDbConnectError(cause, ConnectFailureText(info, cause, msg));
    }
    FWriters.reset();
    FOpenWanted = true;
    FTransDepth = 0;
    FTransWrote = FTransLost = false;
    FAway = false;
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
    FCommandTimeout = qMax(0, seconds);
    if (Connected())
        ApplyCommandTimeout();
}

void TMyADOConnection::SetLockWaitMs(int ms)
{
    FLockWaitMs = qMax(0, ms);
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
        if (sqlite3 *db = SQLiteHandle(FDb))
            sqlite3_busy_handler(db, &TSQLiteWriterQueue::Busy, FWriters.get());
    } else {
        // The statement's own limit a second later, so that a statement that
        // waited the whole time for a lock is told as a lock wait.
        Execute(QStringLiteral("SET statement_timeout = %1").arg(ms > 0 ? ms + 1000 : 0), {});
        Execute(QStringLiteral("SET lock_timeout = %1").arg(ms), {});
    }
}

void TMyADOConnection::Close()
{
    ClearStatements();
    if (FDb.isValid() && FDb.isOpen()) {
        if (FTransDepth > 0 && !FTransLost)
            FDb.rollback();
        FDb.close();
    }
    FOpenWanted = false;
    FTransDepth = 0;
    FTransWrote = FTransLost = false;
    FSchemaLoaded = false;
    FAway = false;
    FPauseMs = 0;
    if (FRetryTimer)
        FRetryTimer->stop();
}

bool TMyADOConnection::Connected() const
{
    return FDb.isValid() && FDb.isOpen() && !FAway;
}

void TMyADOConnection::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (value) {
        if (FLoading)
            return;  // a connection is never opened while being loaded
        Open(FInfo);
    } else {
        Close();
    }
}

// ---- Lost connections ------------------------------------------------------

namespace {
QString DriverText(const QSqlError &e)
{
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

QString WithCause(const QString &text, const QString &cause)
{
    const QString c = cause.trimmed();
    return c.isEmpty() ? text : text + QLatin1Char('\n') + c;
}

// The first word of a statement, upper case.
QString Verb(const QString &sql)
{
    int i = 0;
    while (i < sql.size() && (sql.at(i).isSpace() || sql.at(i) == QLatin1Char('(')))
        ++i;
    int j = i;
    while (j < sql.size() && sql.at(j).isLetter())
        ++j;
    return sql.mid(i, j - i).toUpper();
}

// Whether a statement inside a transaction may change data: anything but
// reads and the transaction's own steps counts, so a doubt never allows a
// second run.
bool MayWrite(const QString &verb)
{
    static const QSet<QString> reads{QStringLiteral("SELECT"),    QStringLiteral("VALUES"),
                                     QStringLiteral("SHOW"),      QStringLiteral("EXPLAIN"),
                                     QStringLiteral("SAVEPOINT"), QStringLiteral("RELEASE"),
                                     QStringLiteral("BEGIN"),     QStringLiteral("PRAGMA")};
    return !reads.contains(verb);
}
}  // namespace

void TMyADOConnection::SetReconnectPauses(int firstMs, int longestMs)
{
    FFirstPauseMs = qMax(1, firstMs);
    FLongestPauseMs = qMax(FFirstPauseMs, longestMs);
}

bool TMyADOConnection::LinkBroken() const
{
    if (!FDb.isValid() || !FOpenWanted)
        return false;
    if (!FDb.isOpen())
        return true;
    if (FDialect.IsSQLite())
        return false;  // a local file does not go away under an open handle
    const QVariant h = FDb.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "PGconn*") != 0)
        return false;
    PGconn *pg = *static_cast<PGconn *const *>(h.data());
    return !pg || PQstatus(pg) == CONNECTION_BAD;
}

void TMyADOConnection::Reopen()
{
    ClearStatements();  // they belong to the old session
    // A new driver for the new session: a query still held on the old one
    // frees its server statement through the old, closed driver, never in
    // the middle of the new session's transaction. The old one stays until
    // the connection goes, as handles to it may be left.
    if (FDb.isOpen())
        FDb.close();
    const QSqlDatabase old = FDb;
    FRetired.push_back(old);
    FConnName = QStringLiteral("%1_%2").arg(FConnName.section(QLatin1Char('_'), 0, 2)).arg(FRetired.size());
    FDb = QSqlDatabase::cloneDatabase(old, FConnName);
    if (!FDb.open()) {
        const QString msg = DriverText(FDb.lastError());
        // Nothing ran on a clone that never opened: it goes, and the next
        // try clones the old one again, so an outage adds no connections.
        const QString failed = FConnName;
        FDb = old;
        FRetired.pop_back();
        FConnName = old.connectionName();
        QSqlDatabase::removeDatabase(failed);
        const TDbConnectFailure cause = ClassifyConnectFailure(FInfo.Engine, msg);
        throw EDbConnectError(cause, ConnectFailureText(FInfo, cause, msg));
    }
    FOpening = true;
    try {
        OpenSession();
    } catch (...) {
        FOpening = false;
        FDb.close();
        throw;
    }
    FOpening = false;
}

bool TMyADOConnection::TryReconnect()
{
    if (!FOpenWanted || !FDb.isValid())
        return false;
    FSinceTry.start();
    const bool wasAway = FAway;
    try {
        Reopen();
    } catch (const EDatabaseError &e) {
        FAway = true;
        FAwayReason = e.Message();
        FPauseMs = wasAway ? qMin(FPauseMs * 2, FLongestPauseMs) : FFirstPauseMs;
        ScheduleRetry();
        if (!wasAway) {
            qCWarning(lcDb) << "the database went away:" << FAwayReason;
            emit FEvents->Lost(FAwayReason);
        } else {
            qCDebug(lcDb) << "the database is still away; next try in" << FPauseMs << "ms";
        }
        return false;
    }
    FAway = false;
    FPauseMs = 0;
    if (FRetryTimer)
        FRetryTimer->stop();
    qCInfo(lcDb) << "the connection to the database is open again";
    if (wasAway)
        emit FEvents->Restored();
    return true;
}

void TMyADOConnection::ScheduleRetry()
{
    // Only a thread with an event loop runs the timer; elsewhere the next
    // statement after the pause tries.
    if (!QAbstractEventDispatcher::instance())
        return;
    if (!FRetryTimer) {
        FRetryTimer = new QTimer(FEvents.get());
        FRetryTimer->setSingleShot(true);
        QObject::connect(FRetryTimer, &QTimer::timeout, FEvents.get(), [this] {
            if (FAway)
                TryReconnect();
        });
    }
    FRetryTimer->start(FPauseMs);
}

void TMyADOConnection::CheckUsable()
{
    if (!FDb.isValid() || !FOpenWanted)
        DatabaseError(QStringLiteral("Connection is not open"));
    if (FOpening)
        return;  // the session settings of a connection being opened
    if (FTransLost && FTransDepth > 0)
        throw EDbConnectionLost(DBText(DBMsg_ConnectionLostInTrans));
    if (FAway && FSinceTry.isValid() && FSinceTry.elapsed() >= FPauseMs)
        TryReconnect();
    if (FAway)
        throw EDbConnectionLost(WithCause(DBText(DBMsg_DatabaseAway), FAwayReason));
}

void TMyADOConnection::BeginLevelsAgain()
{
    const int depth = FTransDepth;
    FTransDepth = 0;
    for (int level = 0; level < depth; ++level)
        BeginTrans();
}

QSqlQuery TMyADOConnection::Run(const QString &sql, const TSqlParams &params, QSqlQuery *held, TRetry retry)
{
    const QString verb = Verb(sql);
    const bool takesWriteLock =
        FWriters && FTransDepth == 0 && (MayWrite(verb) || verb == QLatin1String("BEGIN"));
    for (int attempt = 0;; ++attempt) {
        CheckUsable();
        if (takesWriteLock)
            FWriters->GiveWay();
        QSqlQuery q(FDb);
        bool ok;
        if (held) {
            for (int i = 0; i < params.size(); ++i)
                held->bindValue(i, FDialect.ToDbValue(params.at(i)));
            ok = held->exec();
        } else if (!Cacheable(verb, params)) {
            ok = q.exec(sql);
        } else {
            ok = CachedStatement(sql, q);
            if (ok) {
                for (int i = 0; i < params.size(); ++i)
                    q.bindValue(i, FDialect.ToDbValue(params.at(i)));
                ok = q.exec();
                if (!ok && PlanOutdated(q.lastError())) {
                    // The table changed under a kept statement: prepare it anew.
                    qCDebug(lcDb) << "statement prepared again after a schema change";
                    FStatements.erase(sql);
                    ok = CachedStatement(sql, q);
                    for (int i = 0; ok && i < params.size(); ++i)
                        q.bindValue(i, FDialect.ToDbValue(params.at(i)));
                    ok = ok && q.exec();
                }
            }
        }
        QSqlQuery &ran = held ? *held : q;
        if (FWriters)
            FWriters->SetWaiting(false);
        if (ok) {
            if (FTransDepth > 0 && MayWrite(verb))
                FTransWrote = true;
            if (ChangesSchema(verb))
                ClearStatements();
            else if (!held && FDialect.IsSQLite() && q.isSelect())
                // An SQLite statement not read to its end keeps the connection
                // on its old snapshot (and RETURNING keeps the write lock):
                // rows are read from a statement of the caller's alone, which
                // ends with its handle.
                FStatements.erase(sql);
            return q;
        }
        const QSqlError err = ran.lastError();
        if (FOpening || !LinkBroken())
            RaiseError(err);

        // The connection is gone, and with it any transaction on it.
        const QString cause = DriverText(err);
        const bool inTrans = FTransDepth > 0;
        const bool wrote = inTrans && FTransWrote;
        const bool commit = verb == QLatin1String("COMMIT");
        qCWarning(lcDb) << "the connection to the database broke:" << cause.trimmed();
        if (inTrans)
            FTransLost = true;
        q = QSqlQuery();  // on the old session
        if (held)
            *held = QSqlQuery();
        const bool reopened = TryReconnect();
        bool preparedAgain = false;
        if (reopened && held) {
            // Its statement belonged to the old connection.
            *held = QSqlQuery(FDb);
            preparedAgain = held->prepare(sql);
        }
        if (wrote)
            throw EDbConnectionLost(WithCause(
                DBText(commit ? DBMsg_ConnectionLostInCommit : DBMsg_ConnectionLostInTrans), cause));
        if (!reopened)
            throw EDbConnectionLost(WithCause(DBText(DBMsg_DatabaseAway), FAwayReason));
        if (attempt > 0 || retry == TRetry::Never)
            throw EDbConnectionLost(WithCause(DBText(DBMsg_DatabaseAway), cause));
        if (held && !preparedAgain)
            RaiseError(held->lastError());
        if (inTrans) {
            // It had only read: begin it again on the new connection.
            FTransLost = false;
            BeginLevelsAgain();
        }
        qCInfo(lcDb) << "running the statement again on the new connection";
    }
}

// ---- Kept statements -------------------------------------------------------

// A query handle that shares its statement with the cache (Qt keeps one
// statement behind all copies of a query).
static QSqlQuery SharedHandle(const QSqlQuery &q)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QSqlQuery(q);
    QT_WARNING_POP
}

bool TMyADOConnection::Cacheable(const QString &verb, const TSqlParams &params) const
{
    if (ChangesSchema(verb))
        return false;
    // PostgreSQL prepares only statements that take values (and never its
    // transaction steps); SQLite prepares every statement anyway.
    return !params.isEmpty() || FDialect.IsSQLite();
}

bool TMyADOConnection::ChangesSchema(const QString &verb)
{
    return verb == QLatin1String("CREATE") || verb == QLatin1String("ALTER") || verb == QLatin1String("DROP");
}

bool TMyADOConnection::PlanOutdated(const QSqlError &e) const
{
    // "cached plan must not change result type"
    return !FDialect.IsSQLite() && e.nativeErrorCode() == QLatin1String("0A000");
}

bool TMyADOConnection::CachedStatement(const QString &sql, QSqlQuery &out)
{
    auto it = FStatements.find(sql);
    if (it != FStatements.end()) {
        // An active query that returns rows may still be read by whoever
        // ran it last: that one is left alone, and this run gets its own.
        if (!it->second.isActive() || !it->second.isSelect()) {
            out = SharedHandle(it->second);
            return true;
        }
        FollowOtherSchemaChanges();
        out = QSqlQuery(FDb);
        return out.prepare(sql);
    }
    FollowOtherSchemaChanges();
    QSqlQuery q(FDb);
    if (!q.prepare(sql)) {
        out = std::move(q);
        return false;
    }
    if (FStatements.size() >= size_t(kKeptStatements))
        FStatements.clear();  // the callers' handles stay valid
    FStatements.emplace(sql, SharedHandle(q));
    out = std::move(q);
    return true;
}

void TMyADOConnection::ClearStatements()
{
    FStatements.clear();
    if (FSchemaVersionStmt) {
        sqlite3_finalize(FSchemaVersionStmt);
        FSchemaVersionStmt = nullptr;
    }
    FSchemaVersion = -1;
}

void TMyADOConnection::FollowOtherSchemaChanges()
{
    // SQLite compiles a statement against the tables as this connection
    // last read them, and compiles it again at its first step when another
    // program has changed them since; Qt's driver then reads a row of the
    // new width into a buffer sized for the old one. So when the schema's
    // version moved, the changed tables are read before preparing.
    sqlite3 *db = FDialect.IsSQLite() ? SQLiteHandle(FDb) : nullptr;
    if (!db)
        return;
    if (!FSchemaVersionStmt &&
        sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &FSchemaVersionStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(FSchemaVersionStmt);
        FSchemaVersionStmt = nullptr;
        return;
    }
    int version = -1;
    if (sqlite3_step(FSchemaVersionStmt) == SQLITE_ROW)
        version = sqlite3_column_int(FSchemaVersionStmt, 0);
    sqlite3_reset(FSchemaVersionStmt);
    if (version == FSchemaVersion)
        return;
    FSchemaVersion = version;
    sqlite3_stmt *probe = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr) == SQLITE_OK)
        sqlite3_step(probe);
    sqlite3_finalize(probe);
}

void TMyADOConnection::RaiseError(const QSqlError &e)
{
    // A lock wait that ran out names its cause, not the bare "database is
    // locked" or "canceling statement due to lock timeout".
    const QString code = e.nativeErrorCode();
    const bool busy = FDialect.IsSQLite() ? code == QLatin1String("5") || code == QLatin1String("6") ||
                                                DriverText(e).contains(QLatin1String("database is locked"))
                                          : code == QLatin1String("55P03");
    if (busy) {
        if (FLockWaitMs > 0)
            qCDebug(lcDb) << "a short lock wait ran out:" << DriverText(e).trimmed();
        else
            qCWarning(lcDb) << "a lock wait ran out:" << DriverText(e).trimmed();
        throw EDbBusyError(DBText(DBMsg_DatabaseBusy));
    }
    DatabaseError(DriverText(e));
}

QSqlQuery TMyADOConnection::Execute(const QString &sql, const TSqlParams &params)
{
    return Run(sql, params, nullptr, TRetry::WhenSafe);
}

QSqlQuery TMyADOConnection::Prepare(const QString &sql)
{
    CheckUsable();
    QSqlQuery q(FDb);
    const bool ok = ChangesSchema(Verb(sql)) ? q.prepare(sql) : CachedStatement(sql, q);
    if (!ok)
        RaiseError(q.lastError());
    return q;
}

bool TMyADOConnection::PrepareOwn(QSqlQuery &query, const QString &sql)
{
    if (!Connected())
        return false;
    FollowOtherSchemaChanges();
    return query.prepare(sql);
}

void TMyADOConnection::RunPrepared(QSqlQuery &query, const TSqlParams &params)
{
    Run(query.lastQuery(), params, &query, TRetry::WhenSafe);
}

int TMyADOConnection::ExecSQL(const QString &sql, const TSqlParams &params)
{
    QSqlQuery q = Execute(sql, params);
    const int rows = q.numRowsAffected();
    q.finish();
    return rows;
}

void TMyADOConnection::SafeExecSQL(const QString &sql, const TSqlParams &params) noexcept
{
    try {
        // A failed statement must not spoil the caller's transaction
        // (PostgreSQL aborts it): inside one it runs under a savepoint.
        std::optional<TDbTransaction> savepoint;
        if (FTransDepth > 0)
            savepoint.emplace(*this);
        ExecSQL(sql, params);
        if (savepoint)
            savepoint->Commit();
    } catch (const std::exception &e) {
        // The guarded execute is for statements whose failure the caller
        // accepts (a patch step that may have run before).
        qCWarning(lcDb) << "guarded statement failed:" << e.what();
    } catch (...) {
        // Not a standard exception; still no error may leave a guarded execute.
        qCWarning(lcDb) << "guarded statement failed";
    }
}

std::unique_ptr<TMyADODataSet> TMyADOConnection::OpenSQL(const QString &sql, const TSqlParams &params,
                                                         bool batchMode)
{
    auto ds = std::make_unique<TMyADODataSet>(this);
    ds->SQL = sql;
    ds->Params = params;
    ds->LockType = batchMode ? TLockType::ltBatchOptimistic : TLockType::ltOptimistic;
    ds->Open();  // on failure ds is freed by the unique_ptr before the error leaves
    return ds;
}

QVariant TMyADOConnection::SQLValue(const QString &sql, const QVariant &defaultValue,
                                    const TSqlParams &params)
{
    auto ds = OpenSQL(sql, params);
    if (ds->IsEmpty() || ds->FieldCount() == 0)
        return defaultValue;
    const QVariant v = ds->Fields(0)->Value();
    return v.isNull() ? defaultValue : v;
}

bool TMyADOConnection::SQLExist(const QString &sql, const TSqlParams &params)
{
    return !OpenSQL(sql, params)->IsEmpty();
}

std::unique_ptr<TMyADODataSet> TMyADOConnection::GetRecordData(const QString &tableName,
                                                               const QString &keyFieldName,
                                                               const QVariant &keyValue)
{
    const QString t = CheckedTableName(tableName);
    const QString k = CheckedColumnName(t, keyFieldName);
    auto ds = std::make_unique<TMyADODataSet>(this);
    ds->SQL = QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(t, k);
    ds->Params = {keyValue};
    ds->UpdateTable = t;
    ds->Open();
    return ds;
}

bool TMyADOConnection::ReferenceUse(const QString &tableName, const QString &refFieldName,
                                    const QVariant &keyValue)
{
    const QString t = CheckedTableName(tableName);
    const QString c = CheckedColumnName(t, refFieldName);
    return SQLValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(t, c), 0, {keyValue})
               .toLongLong() > 0;
}

QDateTime TMyADOConnection::GetCurrTime() const
{
    return QDateTime::currentDateTime();
}

void TMyADOConnection::BeginTrans()
{
    if (FTransDepth == 0) {
        // SQLite: take the write lock at once, so that two writers queue on
        // the busy time-out instead of failing on a lock upgrade.
        Execute(FDialect.IsSQLite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), {});
        FTransWrote = FTransLost = false;
        if (FLockWaitMs > 0 && !FDialect.IsSQLite()) {
            // Ends with the transaction, whichever way it ends.
            ++FTransDepth;
            try {
                Execute(QStringLiteral("SET LOCAL lock_timeout = %1").arg(FLockWaitMs), {});
            } catch (...) {
                RollbackTrans();
                throw;
            }
            return;
        }
    } else {
        Execute(QStringLiteral("SAVEPOINT qsp%1").arg(FTransDepth), {});
    }
    ++FTransDepth;
}

void TMyADOConnection::CommitTrans()
{
    if (FTransDepth <= 0)
        DatabaseError(QStringLiteral("No transaction is active"));
    if (FTransLost)
        throw EDbConnectionLost(DBText(DBMsg_ConnectionLostInTrans));
    if (FTransDepth == 1) {
        Execute(QStringLiteral("COMMIT"), {});
        FTransWrote = false;
    } else {
        Execute(QStringLiteral("RELEASE SAVEPOINT qsp%1").arg(FTransDepth - 1), {});
    }
    --FTransDepth;
}

void TMyADOConnection::RollbackTrans()
{
    if (FTransDepth <= 0)
        return;
    --FTransDepth;
    if (FTransLost) {
        // The server dropped the work with the connection.
        if (FTransDepth == 0)
            FTransLost = FTransWrote = false;
        return;
    }
    try {
        if (FTransDepth == 0) {
            FTransWrote = false;
            Run(QStringLiteral("ROLLBACK"), {}, nullptr, TRetry::Never);
        } else {
            Run(QStringLiteral("ROLLBACK TO SAVEPOINT qsp%1").arg(FTransDepth), {}, nullptr, TRetry::Never);
            Run(QStringLiteral("RELEASE SAVEPOINT qsp%1").arg(FTransDepth), {}, nullptr, TRetry::Never);
        }
    } catch (const EDatabaseError &e) {
        // A dropped connection ends the transaction anyway.
        qCWarning(lcDb) << "rollback failed:" << e.Message();
    }
    if (FTransDepth == 0)
        FTransLost = false;
}

// ---- Schema names ----------------------------------------------------------

static bool IsPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

void TMyADOConnection::LoadSchemaInfo()
{
    if (FSchemaLoaded)
        return;
    FColumns.clear();
    FFlagColumns.clear();
    const QStringList tables = FDb.tables(QSql::AllTables);
    for (const QString &t : tables) {
        QStringList cols;
        const QSqlRecord rec = FDb.record(t);
        for (int i = 0; i < rec.count(); ++i)
            cols << rec.fieldName(i);
        FColumns.insert(t.toLower(), QStringList{t} + cols);
    }
    if (!FDialect.IsSQLite()) {
        QSqlQuery q = Execute(
            QStringLiteral(
                "SELECT c.relname, a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                "JOIN pg_type t ON t.oid = a.atttypid WHERE t.typname = 'qflag' AND a.attnum > 0 "
                "AND NOT a.attisdropped"),
            {});
        while (q.next())
            FFlagColumns.insert(q.value(0).toString().toLower() + QLatin1Char('.') +
                                q.value(1).toString().toLower());
    }
    FSchemaLoaded = true;
}

void TMyADOConnection::RefreshSchemaInfo()
{
    FSchemaLoaded = false;
    ClearStatements();
}

bool TMyADOConnection::TableExists(const QString &table)
{
    if (!IsPlainIdentifier(table))
        return false;
    LoadSchemaInfo();
    if (FColumns.contains(table.toLower()))
        return true;
    // Made since the names were read (by this or another program).
    FSchemaLoaded = false;
    LoadSchemaInfo();
    return FColumns.contains(table.toLower());
}

QString TMyADOConnection::CheckedTableName(const QString &table)
{
    if (!TableExists(table))
        DatabaseError(QStringLiteral("Invalid object name '%1'").arg(table));
    return FColumns.value(table.toLower()).first();
}

QStringList TMyADOConnection::TableColumns(const QString &table)
{
    if (!TableExists(table))
        return {};
    return FColumns.value(table.toLower()).mid(1);
}

QString TMyADOConnection::CheckedColumnName(const QString &table, const QString &column)
{
    for (const QString &c : TableColumns(table))
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return c;
    DatabaseError(QStringLiteral("Invalid column name '%1'").arg(column));
}

QStringList TMyADOConnection::PrimaryKey(const QString &table)
{
    QStringList out;
    if (!TableExists(table))
        return out;
    const QSqlIndex idx = FDb.primaryIndex(CheckedTableName(table));
    for (int i = 0; i < idx.count(); ++i)
        out << idx.fieldName(i);
    return out;
}

bool TMyADOConnection::IsFlagColumn(const QString &table, const QString &column)
{
    if (FDialect.IsSQLite() || table.isEmpty())
        return false;
    LoadSchemaInfo();
    return FFlagColumns.contains(table.toLower() + QLatin1Char('.') + column.toLower());
}

QStringList TMyADOConnection::DeclaredColumnTypes(const QString &sql)
{
    QStringList out;
    if (!FDialect.IsSQLite() || !Connected())
        return out;
    sqlite3 *db = SQLiteHandle(FDb);
    if (!db)
        return out;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        if (stmt)
            sqlite3_finalize(stmt);
        return out;
    }
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        const char *t = sqlite3_column_decltype(stmt, i);
        out << (t ? QString::fromUtf8(t) : QString());
    }
    sqlite3_finalize(stmt);
    return out;
}

// ---- Record keys -----------------------------------------------------------

static qint64 GMasterKey = 0;
static qint64 GLoginCounter = 0;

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

QByteArray IntToBase36(qint64 value, int n)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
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
    if (GLoginCounter + 1 >= RecordKeySpace)
        DatabaseError(QStringLiteral("The record keys of this login are used up; log in again"));
    ++GLoginCounter;
    return IntToBase36(GMasterKey, 5) + IntToBase36(GLoginCounter, 5);
}

qint64 FND_GetNextSystemKey(TMyADOConnection &conn, const QString &keyName)
{
    TDbTransaction trans(conn);
    qint64 value = 0;
    bool found = false;
    {
        QSqlQuery q = conn.Execute(QStringLiteral("UPDATE SYS_SystemKey SET KeyValue = KeyValue + 1 "
                                                  "WHERE KeyName = ? RETURNING KeyValue"),
                                   {keyName});
        if (q.next() && !q.value(0).isNull()) {
            value = q.value(0).toLongLong();
            found = true;
        }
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
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return re.match(name).hasMatch();
}

QString OperatingSystemUser()
{
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

TDbConnectFailure ClassifyConnectFailure(TDbEngine engine, const QString &driverText)
{
    const QString t = driverText.toLower();
    auto has = [&t](const char *part) { return t.contains(QLatin1String(part)); };
    if (engine == TDbEngine::SQLite)
        return has("unable to open") ? TDbConnectFailure::NoDatabase : TDbConnectFailure::Other;
    // The server's refusals first: their text also begins "connection to
    // server ... failed".
    if (has("role \"") && has("does not exist"))
        return TDbConnectFailure::NoRole;
    if (has("database \"") && has("does not exist"))
        return TDbConnectFailure::NoDatabase;
    if (has("authentication failed") || has("no password supplied") || has("pg_hba.conf") ||
        has("password is required") || has("permission denied for database"))
        return TDbConnectFailure::Authentication;
    if (has("could not connect") || has("connection refused") || has("no such file or directory") ||
        has("could not translate host name") || has("timeout expired") || has("is the server running") ||
        has("network is unreachable") || has("no route to host"))
        return TDbConnectFailure::NoServer;
    return TDbConnectFailure::Other;
}

QString ConnectFailureText(const TDbConnectInfo &info, TDbConnectFailure cause, const QString &driverText)
{
    const bool sqlite = info.Engine == TDbEngine::SQLite;
    const QString role = info.Login.isEmpty() ? OperatingSystemUser() : info.Login;
    const QString where = info.Host.startsWith(QLatin1Char('/'))
                              ? QStringLiteral("the socket folder %1 (port %2)").arg(info.Host).arg(info.Port)
                              : QStringLiteral("%1:%2").arg(info.Host).arg(info.Port);
    switch (cause) {
    case TDbConnectFailure::NoServer:
        if (sqlite)
            return QStringLiteral("The database folder %1 does not exist")
                .arg(QFileInfo(info.SQLiteFile).absolutePath());
        return QStringLiteral("No PostgreSQL server answers at %1").arg(where);
    case TDbConnectFailure::NoRole:
        return QStringLiteral("The PostgreSQL server at %1 has no role \"%2\" (an administrator gives it one "
                              "with: createuser %2)")
            .arg(where, role);
    case TDbConnectFailure::NoDatabase:
        if (sqlite)
            return QStringLiteral("There is no database file %1").arg(info.SQLiteFile);
        return QStringLiteral("The PostgreSQL server at %1 has no database \"%2\"").arg(where, info.Database);
    case TDbConnectFailure::Authentication:
        return QStringLiteral("The PostgreSQL server at %1 refused the login of role \"%2\" (authentication "
                              "failed)")
            .arg(where, role);
    case TDbConnectFailure::NotSystemDatabase:
        return QStringLiteral("'%1' is not a database of this system").arg(info.Database);
    case TDbConnectFailure::Other:
        break;
    }
    return driverText.trimmed().isEmpty() ? QStringLiteral("The database could not be opened")
                                          : driverText.trimmed();
}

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
                if (sock.endsWith(QLatin1String(".lock")))
                    continue;
                info.Engine = TDbEngine::PostgreSQL;
                info.Host = dir.absolutePath();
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
    info.CreateSQLiteFile = false;
    conn.Open(info);
    if (!conn.TableExists(QStringLiteral("SYS_SystemKey"))) {
        conn.Close();
        throw EDbConnectError(TDbConnectFailure::NotSystemDatabase,
                              ConnectFailureText(info, TDbConnectFailure::NotSystemDatabase));
    }
}

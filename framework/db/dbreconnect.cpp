#include "dbconnection.h"
#include "dbconnectionparts.h"

#include "dblog.h"
#include "dbstrings.h"

#include <QAbstractEventDispatcher>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <libpq-fe.h>

// ---- Lost connections ------------------------------------------------------

namespace {

QString WithCause(const QString &text, const QString &cause)
{
    const QString c = cause.trimmed();
    return c.isEmpty() ? text : text + QLatin1Char('\n') + c;
}

}  // namespace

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

namespace {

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
    PGconn *pg = PgConnection();
    return pg && PQstatus(pg) == CONNECTION_BAD;
}

void TMyADOConnection::Reopen()
{
    ClearStatements();  // they belong to the old session
    ForgetPgStatements();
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
        auto bind = [&](QSqlQuery &query) {
            for (int i = 0; i < params.size(); ++i)
                query.bindValue(i, FDialect.ToDbValue(params.at(i)));
        };
        // A prepared statement whose tables changed under it is prepared
        // anew and run once more.
        auto runPrepared = [&](QSqlQuery &query, auto &&prepareAgain) {
            bind(query);
            if (query.exec())
                return true;
            if (!PlanOutdated(query.lastError()))
                return false;
            qCDebug(lcDb) << "statement prepared again after a schema change";
            if (!prepareAgain(query))
                return false;
            bind(query);
            return query.exec();
        };
        bool ok;
        if (held) {
            ok = runPrepared(*held, [&](QSqlQuery &query) {
                const bool forwardOnly = query.isForwardOnly();
                query = QSqlQuery(FDb);
                query.setForwardOnly(forwardOnly);
                return query.prepare(sql);
            });
        } else if (!Cacheable(verb, params)) {
            ok = q.exec(sql);
        } else {
            ok = CachedStatement(sql, q) && runPrepared(q, [&](QSqlQuery &query) {
                     FStatements.erase(sql);
                     return CachedStatement(sql, query);
                 });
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
        std::function<void()> dropHeld = [&] {
            q = QSqlQuery();  // on the old session
            if (held)
                *held = QSqlQuery();
        };
        std::function<std::optional<QSqlError>()> prepareAgain;
        if (held)
            prepareAgain = [&]() -> std::optional<QSqlError> {
                // Its statement belonged to the old connection.
                *held = QSqlQuery(FDb);
                if (held->prepare(sql))
                    return std::nullopt;
                return held->lastError();
            };
        AfterFailure(verb, err, attempt, retry, dropHeld, prepareAgain);
    }
}

void TMyADOConnection::AfterFailure(const QString &verb, const QSqlError &err, int attempt, TRetry retry,
                                    const std::function<void()> &dropHeld,
                                    const std::function<std::optional<QSqlError>()> &prepareAgain)
{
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
    if (dropHeld)
        dropHeld();
    const bool reopened = TryReconnect();
    std::optional<QSqlError> notPrepared;
    if (reopened && prepareAgain)
        notPrepared = prepareAgain();
    if (wrote)
        throw EDbConnectionLost(
            WithCause(DBText(commit ? DBMsg_ConnectionLostInCommit : DBMsg_ConnectionLostInTrans), cause));
    if (!reopened)
        throw EDbConnectionLost(WithCause(DBText(DBMsg_DatabaseAway), FAwayReason));
    if (attempt > 0 || retry == TRetry::Never)
        throw EDbConnectionLost(WithCause(DBText(DBMsg_DatabaseAway), cause));
    if (notPrepared)
        RaiseError(*notPrepared);
    if (inTrans) {
        // It had only read: begin it again on the new connection.
        FTransLost = false;
        BeginLevelsAgain();
    }
    qCInfo(lcDb) << "running the statement again on the new connection";
}

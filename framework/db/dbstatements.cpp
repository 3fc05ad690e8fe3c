#include "dbconnection.h"
#include "dbconnectionparts.h"

#include "dbdataset.h"
#include "dblog.h"
#include "dbstrings.h"
#include "dbtransaction.h"
#include "dbunique.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <optional>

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
    ClearReads();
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
    // A kept read would give rows of the width it was prepared for.
    ClearReads();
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
    // A value another row holds: the refusal of the rule its index holds,
    // as the window that checks it gives it.
    if (IsUniqueViolation(FDialect.Engine(), code, DriverText(e))) {
        const QString driver = DriverText(e).trimmed();
        if (const std::optional<TUniqueRule> rule = UniqueRuleOfViolation(driver)) {
            qCInfo(lcDb).noquote() << "refused by the unique index" << rule->Index << ":" << driver;
            throw EDbUniqueViolation(rule->Refusal ? rule->Refusal() : driver, rule->Index);
        }
        throw EDbUniqueViolation(DriverText(e), QString());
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

void TMyADOConnection::ClearReads()
{
    FReads.clear();
    ++FReadsGeneration;
}

TMyADOConnection::TRead TMyADOConnection::BeginRead(const QString &sql, const TSqlParams &params)
{
    // When it cannot be prepared, the connection's own run gives the
    // driver's error (or opens a broken connection again and runs it); the
    // query it ran is then this read's alone, and not kept.
    auto ownRun = [&] {
        TRead read;
        read.Query = Execute(sql, params);
        read.Generation = -1;
        FStatements.erase(sql);
        return read;
    };
    if (!Connected())
        return ownRun();
    FollowOtherSchemaChanges();
    TRead read;
    if (auto it = FReads.find(sql); it != FReads.end()) {
        read = std::move(it->second);
        FReads.erase(it);
    } else if (PreparePgRead(sql, params, read)) {
        RunPgRead(sql, params, read);
        return read;
    } else {
        // On SQLite a forward-only query does not keep every row a second
        // time in the driver (PostgreSQL's driver then gives no column's
        // table, which the flag columns are found by).
        read.Query = QSqlQuery(FDb);
        read.Query.setForwardOnly(FDialect.IsSQLite());
        if (!read.Query.prepare(sql))
            return ownRun();
        read.Declared = DeclaredColumnTypes(sql);
        read.Generation = FReadsGeneration;
    }
    if (read.Statement) {
        const std::shared_ptr<TPgStatement> prepared = read.Statement;
        RunPgRead(sql, params, read);
        if (read.Statement != prepared)
            read.Columns.reset();
        return read;
    }
    const QSqlResult *prepared = read.Query.result();
    Run(sql, params, &read.Query, TRetry::WhenSafe);
    // Prepared again (its tables changed, or on a new connection): its
    // columns may be others.
    if (read.Query.result() != prepared)
        read.Columns.reset();
    return read;
}

void TMyADOConnection::EndRead(const QString &sql, TRead &&read)
{
    read.Finish();
    // One prepared before the kept statements were dropped (a schema change,
    // a new session) is not kept.
    if (read.Generation != FReadsGeneration || !OfThisSession(read))
        return;
    if (FReads.size() >= size_t(kKeptStatements))
        FReads.clear();  // those out keep their generation
    FReads.insert_or_assign(sql, std::move(read));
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
        ++FTransDepth;
        if (FLockWaitMs > 0 && !FDialect.IsSQLite()) {
            // Ends with the transaction, whichever way it ends.
            try {
                Execute(QStringLiteral("SET LOCAL lock_timeout = %1").arg(FLockWaitMs), {});
            } catch (...) {
                RollbackTrans();
                throw;
            }
        }
        // After the session setting, which writes nothing: a transaction
        // lost before its first write is begun and run again.
        FTransWrote = FTransLost = false;
        return;
    }
    Execute(QStringLiteral("SAVEPOINT qsp%1").arg(FTransDepth), {});
    ++FTransDepth;
}

void TMyADOConnection::CommitTrans()
{
    if (FTransDepth <= 0)
        DatabaseError(QStringLiteral("No transaction is active"));
    if (FTransLost)
        throw EDbConnectionLost(DBText(DBMsg_ConnectionLostInTrans));
    if (FTransDepth == 1) {
        RunCommitNotes();
        Execute(QStringLiteral("COMMIT"), {});
        FTransWrote = false;
    } else {
        Execute(QStringLiteral("RELEASE SAVEPOINT qsp%1").arg(FTransDepth - 1), {});
    }
    --FTransDepth;
}

void TMyADOConnection::NoteForCommit(const QString &name, const QString &key, const TCommitWork &work)
{
    if (FTransDepth == 0) {
        work({key});
        return;
    }
    for (TCommitNote &note : FCommitNotes) {
        if (note.Name == name) {
            note.Keys.append(key);
            note.Work = work;
            return;
        }
    }
    FCommitNotes.push_back({name, {key}, work});
}

void TMyADOConnection::RunCommitNotes()
{
    // Work that writes may note again; that is done in the next round.
    while (!FCommitNotes.empty()) {
        std::vector<TCommitNote> notes;
        notes.swap(FCommitNotes);
        for (const TCommitNote &note : notes)
            note.Work(note.Keys);
    }
}

void TMyADOConnection::RollbackTrans()
{
    if (FTransDepth <= 0)
        return;
    --FTransDepth;
    if (FTransLost) {
        // The server dropped the work with the connection.
        if (FTransDepth == 0) {
            FTransLost = FTransWrote = false;
            FCommitNotes.clear();
        }
        return;
    }
    if (FTransDepth == 0)
        FCommitNotes.clear();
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

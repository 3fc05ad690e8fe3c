#include "dbconnection.h"

#include "dbdataset.h"
#include "dblog.h"
#include "dbstrings.h"
#include "dbtransaction.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <climits>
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

// ---- Connection ------------------------------------------------------------

TMyADOConnection::TMyADOConnection()
{
    static std::atomic<int> counter{0};
    FConnName = QStringLiteral("quorvin_db_%1").arg(++counter);
}

TMyADOConnection::~TMyADOConnection()
{
    Close();
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnName);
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
    if (info.Engine == TDbEngine::SQLite) {
        // Several programs share the file.
        Execute(QStringLiteral("PRAGMA journal_mode=WAL"), {});
    } else {
        Execute(QStringLiteral("SET client_min_messages TO warning"), {});
    }
    ApplyCommandTimeout();
    FTransDepth = 0;
    FSchemaLoaded = false;
}

void TMyADOConnection::SetCommandTimeout(int seconds)
{
    FCommandTimeout = qMax(0, seconds);
    if (Connected())
        ApplyCommandTimeout();
}

void TMyADOConnection::ApplyCommandTimeout()
{
    // No statement waits for ever behind another program's transaction
    // unless the time-out is 0.
    const qint64 ms = qint64(FCommandTimeout) * 1000;
    if (FDialect.IsSQLite()) {
        Execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms > 0 ? qMin<qint64>(ms, INT_MAX) : INT_MAX),
                {});
    } else {
        Execute(QStringLiteral("SET statement_timeout = %1").arg(ms), {});
        Execute(QStringLiteral("SET lock_timeout = %1").arg(ms), {});
    }
}

void TMyADOConnection::Close()
{
    if (FDb.isValid() && FDb.isOpen()) {
        if (FTransDepth > 0)
            FDb.rollback();
        FDb.close();
    }
    FTransDepth = 0;
    FSchemaLoaded = false;
}

bool TMyADOConnection::Connected() const
{
    return FDb.isValid() && FDb.isOpen();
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

namespace {
[[noreturn]] void RaiseQueryError(const QSqlQuery &q)
{
    const QSqlError e = q.lastError();
    DatabaseError(e.databaseText().isEmpty() ? e.text() : e.databaseText());
}
}  // namespace

QSqlQuery TMyADOConnection::Execute(const QString &sql, const TSqlParams &params)
{
    if (!params.isEmpty()) {
        QSqlQuery q = Prepare(sql);
        RunPrepared(q, params);
        return q;
    }
    if (!Connected())
        DatabaseError(QStringLiteral("Connection is not open"));
    QSqlQuery q(FDb);
    if (!q.exec(sql))
        RaiseQueryError(q);
    return q;
}

QSqlQuery TMyADOConnection::Prepare(const QString &sql)
{
    if (!Connected())
        DatabaseError(QStringLiteral("Connection is not open"));
    QSqlQuery q(FDb);
    if (!q.prepare(sql))
        RaiseQueryError(q);
    return q;
}

void TMyADOConnection::RunPrepared(QSqlQuery &query, const TSqlParams &params)
{
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, FDialect.ToDbValue(params.at(i)));
    if (!query.exec())
        RaiseQueryError(query);
}

int TMyADOConnection::ExecSQL(const QString &sql, const TSqlParams &params)
{
    QSqlQuery q = Execute(sql, params);
    return q.numRowsAffected();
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
    } else {
        Execute(QStringLiteral("SAVEPOINT qsp%1").arg(FTransDepth), {});
    }
    ++FTransDepth;
}

void TMyADOConnection::CommitTrans()
{
    if (FTransDepth <= 0)
        DatabaseError(QStringLiteral("No transaction is active"));
    if (FTransDepth == 1) {
        Execute(QStringLiteral("COMMIT"), {});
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
    try {
        if (FTransDepth == 0) {
            Execute(QStringLiteral("ROLLBACK"), {});
        } else {
            Execute(QStringLiteral("ROLLBACK TO SAVEPOINT qsp%1").arg(FTransDepth), {});
            Execute(QStringLiteral("RELEASE SAVEPOINT qsp%1").arg(FTransDepth), {});
        }
    } catch (const EDatabaseError &e) {
        // A dropped connection ends the transaction anyway.
        qCWarning(lcDb) << "rollback failed:" << e.Message();
    }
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
    const QVariant h = FDb.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return out;
    sqlite3 *db = *static_cast<sqlite3 *const *>(h.data());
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

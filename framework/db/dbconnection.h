#pragma once
// The one way to the database: TMyADOConnection over Qt Sql, on SQLite (the
// embedded default, a file <database>.db) or PostgreSQL (the shared server).
// Every operation takes its values as bound parameters ("?" placeholders,
// in order); values never go into statement text.

#include "dberror.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TMyADODataSet;
class QSqlError;
class QSqlRecord;
class QTimer;
struct sqlite3_stmt;
struct pg_conn;

using TSqlParams = QVariantList;

enum class TDbEngine { SQLite, PostgreSQL };

// The row-version column every table carries: changed by the database on
// every write, never written by the suite.
inline const QString kRowVersionColumn = QStringLiteral("SYS_TSP");

// Where the two engines differ: type names, the row-version trigger, value
// forms, LIKE escaping.
class TDbDialect {
public:
    explicit TDbDialect(TDbEngine engine) : FEngine(engine) {}
    TDbEngine Engine() const { return FEngine; }
    bool IsSQLite() const { return FEngine == TDbEngine::SQLite; }

    // Column types of the schema.
    QString KeyType() const { return QStringLiteral("varchar(10)"); }
    QString FlagType() const;       // 0/1, read back as a Boolean field
    QString TimestampType() const;  // date and time to the millisecond
    QString BlobType() const;
    QString TextType() const { return QStringLiteral("text"); }
    // The audit and row-version columns every table carries, as a column
    // list to put at the end of a CREATE TABLE.
    QString AuditColumns() const;
    // Statements that make the table's SYS_TSP change on every insert and
    // update (idempotent); the engine-wide objects they need come with the
    // framework schema.
    QStringList RowVersionTrigger(const QString &table) const;

    // "INSERT INTO " + rest, written so that a row that would break the
    // unique index on uniqueColumns is skipped instead of failing the
    // statement (the row count then tells whether it was written). A rest
    // that ends in a SELECT needs a WHERE, so that SQLite reads the ON of
    // the conflict clause as its own.
    QString InsertSkippingDuplicate(const QString &rest, const QString &uniqueColumns) const;

    // A bound value in the form the engine stores: Booleans as 0/1, times
    // as one fixed text form on SQLite, dates as YYYY-MM-DD.
    QVariant ToDbValue(const QVariant &value) const;
    // A LIKE pattern that matches Text literally; use with ESCAPE '\'.
    static QString EscapeLike(const QString &text);
    static QString LikeEscapeClause() { return QStringLiteral(" ESCAPE '\\'"); }

    static QString DateTimeText(const QDateTime &value);
    // The one reading of a stored date, time or date-time, as either driver
    // gives it back: PostgreSQL's QDateTime, QDate (at midnight) and QTime,
    // or text: SQLite's fixed form "yyyy-MM-dd HH:mm:ss.zzz" with or
    // without the milliseconds, down to "yyyy-MM-dd HH:mm" and a bare
    // date; a bare time "HH:mm:ss.zzz", "HH:mm:ss" or "HH:mm" on the zero
    // date 1899-12-30; ISO 8601 as other programs write it ("T", any
    // fraction of a second, "Z" or an offset, taken to this computer's
    // local time). Null, empty or unreadable text gives an invalid value.
    static QDateTime ParseStoredTime(const QVariant &stored);

private:
    TDbEngine FEngine;
};

// Names this computer's zone to the C library once (when TZ is unset), so
// that local times are converted without a look at the zone file each;
// a change of the system's zone is seen at the next start. Every Open
// calls it.
void PinLocalTimeZone();

// Why a connection could not be opened, as far as the driver tells.
enum class TDbConnectFailure {
    NoServer,           // nothing answers at that socket or host (SQLite: no such folder)
    NoRole,             // the server has no such role
    NoDatabase,         // no such database (SQLite: no such file)
    Authentication,     // the server refused the role's credentials
    NotSystemDatabase,  // opened, but not a database of this system
    Other,
};

// A connection that did not open; the message names the cause for the
// operator (never a password) and ends with the driver's own text when it
// adds something.
class EDbConnectError : public EDatabaseError {
public:
    EDbConnectError(TDbConnectFailure cause, const QString &message) : EDatabaseError(message), FCause(cause)
    {}
    TDbConnectFailure Cause() const { return FCause; }

private:
    TDbConnectFailure FCause;
};

// The database cannot be reached (the server went away and does not answer
// yet), or the connection broke while a transaction had written: that
// transaction's work is gone and its guard rolls it back.
class EDbConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A statement waited for the whole command time-out on a lock another
// connection held.
class EDbBusyError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// What a connection tells the windows about itself, on the connection's
// thread: the database went away (it was found broken and could not be
// opened again) and came back.
class TDbConnectionEvents : public QObject {
    Q_OBJECT

signals:
    void Lost(const QString &reason);
    void Restored();
};

struct TSQLiteWriterQueue;

struct TDbConnectInfo;
// The cause of a failed connection from the driver's message.
TDbConnectFailure ClassifyConnectFailure(TDbEngine engine, const QString &driverText);
// The operator's text for a failed connection to info.
QString ConnectFailureText(const TDbConnectInfo &info, TDbConnectFailure cause,
                           const QString &driverText = QString());

struct TDbConnectInfo {
    TDbEngine Engine = TDbEngine::SQLite;
    QString SQLiteFile;  // SQLite: the database file
    QString Host;        // PostgreSQL: host name, address or socket folder
    int Port = 5432;
    QString Database;  // PostgreSQL database name
    QString Login;     // PostgreSQL role (empty: the operating-system user)
    QString Password;  // PostgreSQL password (never stored by us)
    int ConnectTimeoutSec = 5;
    bool CreateSQLiteFile = false;  // only the init tool creates a file
};

class TMyADOConnection {
public:
    TMyADOConnection();
    ~TMyADOConnection();
    TMyADOConnection(const TMyADOConnection &) = delete;
    TMyADOConnection &operator=(const TMyADOConnection &) = delete;

    void Open(const TDbConnectInfo &info);  // throws EDbConnectError
    void Close();
    bool Connected() const;
    void SetConnected(bool value);  // reopens with the last connect info
    bool IsLoading() const { return FLoading; }
    void SetLoading(bool value) { FLoading = value; }

    const TDbDialect &Dialect() const { return FDialect; }
    TDbEngine Engine() const { return FDialect.Engine(); }
    const TDbConnectInfo &ConnectInfo() const { return FInfo; }
    QSqlDatabase &Database() { return FDb; }
    // Seconds a statement may run or wait for a lock held by another
    // connection (SQLite: the busy time-out; PostgreSQL: statement_timeout
    // and lock_timeout) before it fails; 0 = no limit. Applied at Open and
    // at once on an open connection.
    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int seconds);
    // A shorter wait for locks for the transactions begun while it is set
    // (milliseconds; 0 = the command time-out): the event pumps' stores,
    // which must not hold a tick behind another program's lock. SQLite:
    // the busy time-out of the statements that take the write lock;
    // PostgreSQL: lock_timeout of the transaction (SET LOCAL). A wait that
    // runs out raises EDbBusyError with no warning of its own: the pump
    // reports the outcome. TDbLockWait sets it for a scope.
    int LockWaitMs() const { return FLockWaitMs; }
    void SetLockWaitMs(int ms);

    int ExecSQL(const QString &sql, const TSqlParams &params = {});
    void SafeExecSQL(const QString &sql, const TSqlParams &params = {}) noexcept;
    // The caller owns the result; a failed open frees it before the error.
    std::unique_ptr<TMyADODataSet> OpenSQL(const QString &sql, const TSqlParams &params = {},
                                           bool batchMode = false);
    QVariant SQLValue(const QString &sql, const QVariant &defaultValue, const TSqlParams &params = {});
    bool SQLExist(const QString &sql, const TSqlParams &params = {});
    std::unique_ptr<TMyADODataSet> GetRecordData(const QString &tableName, const QString &keyFieldName,
                                                 const QVariant &keyValue);
    bool ReferenceUse(const QString &tableName, const QString &refFieldName, const QVariant &keyValue);
    // This computer's clock, never the server's.
    QDateTime GetCurrTime() const;

    // A connection found broken (the server restarted or went away) is
    // opened again at once, and the statement that found it is run again
    // when that is safe: outside a transaction, or in one that had only
    // read (the transaction is begun again). In a transaction that had
    // written, the error goes up and every further statement of it is
    // refused until its guard has rolled it back. While the database cannot
    // be reached it is away: statements fail at once, and it is tried again
    // after a pause that doubles from the first to the longest, from the
    // next statement after the pause or from a timer when the thread runs
    // an event loop.
    bool Away() const { return FAway; }
    bool TryReconnect();  // one try now; true when the connection is open
    void SetReconnectPauses(int firstMs, int longestMs);
    int ReconnectPauseMs() const { return FPauseMs; }  // before the next try; 0 when not away
    TDbConnectionEvents &Events() { return *FEvents; }

    // Transactions nest: inner levels are savepoints.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return FTransDepth > 0; }
    int TransactionDepth() const { return FTransDepth; }
    // Work that follows from the writes of a transaction and is done once
    // for all of them, as the last statements before the outermost commit:
    // the keys noted under one name are handed to its work together, in
    // the order noted and repeats kept (the work of the last note under
    // that name). Outside a transaction the work is done at once for the
    // one key. A failure of the work fails the commit; a rollback of the
    // outermost level drops the notes.
    using TCommitWork = std::function<void(const QStringList &keys)>;
    void NoteForCommit(const QString &name, const QString &key, const TCommitWork &work);

    // Runs a statement and returns the prepared, executed query (for the
    // data sets). Throws with the driver's message. The caller reads the
    // rows it wants and then finishes the query (or lets it go).
    QSqlQuery Execute(const QString &sql, const TSqlParams &params);
    // A statement prepared once and run many times (the writes of a batch):
    // RunPrepared binds the values in order and runs it. Both throw with
    // the driver's message, as Execute does.
    QSqlQuery Prepare(const QString &sql);
    void RunPrepared(QSqlQuery &query, const TSqlParams &params);
    // A data set's read: sql run with params on a statement of its own,
    // prepared once per text and kept from one read to the next (forward
    // only on SQLite). The caller reads every row and hands the read back
    // with EndRead; one not handed back is simply dropped. Throws with the
    // driver's message, as Execute does.
    // PostgreSQL: a read's statement prepared by the client library itself,
    // and the rows of its run, read without the driver's conversion of
    // every value to a variant of its own (dbpgread.cpp).
    struct TPgStatement;
    struct TPgRows;
    struct TRead {
        QSqlQuery Query;
        QStringList Declared;  // SQLite: the declared types of the result's columns
        int Generation = 0;    // of the kept statements it was prepared among
        // The fields its first read made of the result's columns (the data
        // set's own business), for the next reads of the same statement;
        // dropped when the statement is prepared again.
        struct TColumns;
        std::shared_ptr<const TColumns> Columns;
        // When set, the read runs on them and Query stays unused.
        std::shared_ptr<TPgStatement> Statement;
        std::shared_ptr<TPgRows> Rows;

        // The rows, one after the other, as the query's own would give them.
        bool IsSelect() const;
        bool Next();
        QVariant Value(int column) const;
        void Finish();
    };
    TRead BeginRead(const QString &sql, const TSqlParams &params);
    void EndRead(const QString &sql, TRead &&read);
    // The result's columns: names, types, lengths and tables.
    QSqlRecord ReadColumns(const TRead &read);

    // Names of the schema: a table, view or column name is accepted only
    // when the database has it; the spelling that comes back is the one of
    // the database (lower case on PostgreSQL).
    bool TableExists(const QString &table);
    QString CheckedTableName(const QString &table);  // throws when unknown
    QString CheckedColumnName(const QString &table, const QString &column);
    QStringList TableColumns(const QString &table);
    QStringList PrimaryKey(const QString &table);
    void RefreshSchemaInfo();
    // PostgreSQL: table.column (lower case) of the columns whose type is
    // the flag domain.
    bool IsFlagColumn(const QString &table, const QString &column);

    // Declared column types of a statement's result (SQLite only; empty
    // elsewhere).
    QStringList DeclaredColumnTypes(const QString &sql);

private:
    QSqlDatabase FDb;
    QString FConnName;
    std::vector<QSqlDatabase> FRetired;  // the drivers of sessions that broke
    TDbDialect FDialect{TDbEngine::SQLite};
    TDbConnectInfo FInfo;
    bool FLoading = false;
    bool FOpenWanted = false;  // opened and not closed since
    bool FOpening = false;     // the session settings of a new connection run
    int FCommandTimeout = 300;
    int FLockWaitMs = 0;
    int FTransDepth = 0;
    bool FTransWrote = false;  // the open transaction has written
    bool FTransLost = false;   // the open transaction went with a broken connection
    struct TCommitNote {
        QString Name;
        QStringList Keys;
        TCommitWork Work;
    };
    std::vector<TCommitNote> FCommitNotes;  // in the order first noted
    void RunCommitNotes();
    bool FSchemaLoaded = false;
    QHash<QString, QStringList> FColumns;  // lower-case table -> columns
    QSet<QString> FFlagColumns;
    // Away state and the pauses between tries.
    bool FAway = false;
    QString FAwayReason;
    int FFirstPauseMs = 500, FLongestPauseMs = 30000, FPauseMs = 0;
    QElapsedTimer FSinceTry;
    std::unique_ptr<TDbConnectionEvents> FEvents;
    QTimer *FRetryTimer = nullptr;  // owned by FEvents
    std::unique_ptr<TSQLiteWriterQueue> FWriters;

    // Statements prepared on this connection, by their text; a handle
    // handed out shares its statement with the entry.
    static constexpr int kKeptStatements = 256;
    struct TTextHash {
        size_t operator()(const QString &s) const { return qHash(s); }
    };
    std::unordered_map<QString, QSqlQuery, TTextHash> FStatements;
    // The data sets' reads, each taken out while it runs; the generation
    // counts the times they were all dropped.
    std::unordered_map<QString, TRead, TTextHash> FReads;
    int FReadsGeneration = 0;
    void ClearReads();
    bool Cacheable(const QString &verb, const TSqlParams &params) const;
    static bool ChangesSchema(const QString &verb);
    bool PlanOutdated(const QSqlError &e) const;
    bool CachedStatement(const QString &sql, QSqlQuery &out);
    void ClearStatements();
    // SQLite: the schema's version at the last look, and the statement
    // that reads it.
    int FSchemaVersion = -1;
    sqlite3_stmt *FSchemaVersionStmt = nullptr;
    void FollowOtherSchemaChanges();

    // PostgreSQL reads of the client library: a session number for the
    // statements it prepared (counting new sessions and the times they were
    // all dropped), the names of those no longer kept, to deallocate
    // outside a transaction, and the tables' names by their oid.
    int FPgSession = 0;
    int FPgNames = 0;
    struct TPgDropped;
    std::shared_ptr<TPgDropped> FPgDropped;
    QHash<uint, QString> FPgTables;
    pg_conn *PgConnection() const;  // null on SQLite or when closed
    // Prepares read's statement for sql when the client library can run it
    // with these values; false when the driver is to run it.
    bool PreparePgRead(const QString &sql, const TSqlParams &params, TRead &read);
    void RunPgRead(const QString &sql, const TSqlParams &params, TRead &read);
    void DeallocateDropped();
    // Whether read's statement was prepared on the session open now.
    bool OfThisSession(const TRead &read) const;
    void ForgetPgStatements();

    enum class TRetry { WhenSafe, Never };
    QSqlQuery Run(const QString &sql, const TSqlParams &params, QSqlQuery *held, TRetry retry);
    // A statement failed with err: raises it unless the connection broke;
    // then opens it again, and returns when the statement is to run once
    // more. dropHeld lets go of the caller's statement of the old session;
    // prepareAgain prepares it on the new one, giving its error when it
    // could not (both may be empty: nothing held).
    void AfterFailure(const QString &verb, const QSqlError &err, int attempt, TRetry retry,
                      const std::function<void()> &dropHeld,
                      const std::function<std::optional<QSqlError>()> &prepareAgain);
    void CheckUsable();
    bool LinkBroken() const;
    [[noreturn]] void RaiseError(const QSqlError &e);
    void OpenSession();
    void Reopen();
    void BeginLevelsAgain();
    void ScheduleRetry();
    void LoadSchemaInfo();
    void ApplyCommandTimeout();
};

// The short lock wait of TMyADOConnection::SetLockWaitMs for a scope; the
// wait before it comes back at the end.
class TDbLockWait {
public:
    TDbLockWait(TMyADOConnection &conn, int ms) : FConn(conn), FBefore(conn.LockWaitMs())
    {
        FConn.SetLockWaitMs(ms);
    }
    ~TDbLockWait() { FConn.SetLockWaitMs(FBefore); }
    TDbLockWait(const TDbLockWait &) = delete;
    TDbLockWait &operator=(const TDbLockWait &) = delete;

private:
    TMyADOConnection &FConn;
    int FBefore;
};

// Record keys: five base-36 digits of the login's master number, five of a
// counter that restarts at each login.
constexpr qint64 RecordKeySpace = 60466176;  // 36^5
void SetMasterKey(qint64 masterKey);         // throws outside 1..36^5-1 (0 = none)
QByteArray IntToBase36(qint64 value, int n);
QByteArray GetNextRecordKey();  // throws when the counter runs out
qint64 GetMasterKey();

// A fresh master number from SYS_SystemKey in its own transaction; two
// logins never get the same one. Throws when the key row is missing or the
// key space is used up.
qint64 FND_GetNextSystemKey(TMyADOConnection &conn, const QString &keyName = QStringLiteral("RecordKey"));

// The login rule of the suite's "server" box: empty, "(local)" or a folder
// means the SQLite file <database>.db there (opened read-write, never
// created); a folder holding a PostgreSQL socket, or host[:port], means
// PostgreSQL. Fills the connect information; the password of PostgreSQL
// comes from QUORVIN_DB_PASSWORD when that is set, and an empty login is
// the operating-system user (peer authentication over the socket).
TDbConnectInfo ResolveServer(const QString &server, const QString &database, const QString &login);
// The folder of the SQLite file when the server box is empty or "(local)".
QString DefaultSQLiteFolder();
// The name of the user running this program.
QString OperatingSystemUser();
// Opens the connection by that rule and accepts only a database of this
// system (table SYS_SystemKey); throws EDbConnectError otherwise.
void ConnectSystemDatabase(TMyADOConnection &conn, const QString &server, const QString &database,
                           const QString &login, int connectTimeoutSec = 2);

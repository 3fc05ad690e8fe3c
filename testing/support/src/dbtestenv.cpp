/*
 * Gives each database test a fresh SQLite or PostgreSQL database. NewTestDatabase picks a unique
 * name, creates the database and its schema, and returns a description from which Connect opens as
 * many connections as a test needs. TDbEngineTest does this per engine parameter in SetUp, and
 * TWriteLockHolder blocks writers from a connection of its own.
 */
#include "dbtestenv.h"

#include "pgcluster.h"
#include "requiretool.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>

std::string DbEngineName(const ::testing::TestParamInfo<TDbEngine> &info)
{
    return info.param == TDbEngine::SQLite ? "SQLite" : "PostgreSQL";
}

std::string MissingPostgreSQL()
{
    // An empty result means PostgreSQL can be used. Otherwise the first missing tool explains why,
    // and if both tools are found the configured folder must be the cause.
    if (TPgCluster::Available())
        return {};
    for (const char *tool : {"initdb", "pg_ctl"})
        if (std::string why = MissingTool(tool); !why.empty())
            return why;
    return "QUORVIN_PG_BINDIR names a folder without PostgreSQL's initdb and pg_ctl";
}

static QString SQLiteRoot()
{
    // One folder for the whole process, made on first use and removed with its files when the
    // static is destroyed at exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvin-sqlite-XXXXXX"));
    return dir.path();
}

std::unique_ptr<TMyADOConnection> TTestDatabase::Connect() const
{
    auto conn = std::make_unique<TMyADOConnection>();
    ConnectSystemDatabase(*conn, Server, Database, QStringLiteral("vorl_sa"), 10);
    return conn;
}

TWriteLockHolder::TWriteLockHolder(const TTestDatabase &db, const QString &pgTables) : FConn(db.Connect())
{
    FConn->BeginTrans();
    // PostgreSQL locks just the named tables. SQLite locks the whole file, and an UPDATE that
    // matches no row is enough to take its write lock without changing data.
    if (db.Engine == TDbEngine::PostgreSQL)
        FConn->ExecSQL(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(pgTables));
    else
        FConn->ExecSQL(QStringLiteral("UPDATE SYS_SystemKey SET KeyName = KeyName WHERE 1 = 0"));
}

TWriteLockHolder::~TWriteLockHolder()
{
    Release();
}

bool TWriteLockHolder::Holding() const
{
    return FConn && FConn->InTransaction();
}

void TWriteLockHolder::Release()
{
    if (Holding())
        FConn->RollbackTrans();
    // With the connection gone Holding is false, so the destructor may call this again after an
    // explicit release.
    FConn.reset();
}

TTestDatabase NewTestDatabase(TDbEngine engine, const TSchemaRegistry *schema)
{
    EnsureQtApplication();
    static std::atomic<int> counter{0};
    TTestDatabase db;
    db.Engine = engine;
    // The process id keeps parallel test programs apart and the counter keeps databases within one
    // apart: process 4711 gets qt_4711_1, then qt_4711_2.
    db.Database = QStringLiteral("qt_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    TDbConnectInfo info;
    if (engine == TDbEngine::SQLite) {
        db.Server = SQLiteRoot();
        info = ResolveServer(db.Server, db.Database, QStringLiteral("vorl_sa"));
        info.CreateSQLiteFile = true;
    } else {
        TPgCluster &pg = TPgCluster::Shared();
        db.Server = QString::fromStdString(pg.SocketDir());
        // CREATE DATABASE needs a session on a database that already exists, hence the detour
        // through "postgres".
        TDbConnectInfo admin =
            ResolveServer(db.Server, QStringLiteral("postgres"), QStringLiteral("vorl_sa"));
        TMyADOConnection adminConn;
        adminConn.Open(admin);
        adminConn.ExecSQL(QStringLiteral("CREATE DATABASE %1").arg(db.Database));
        info = ResolveServer(db.Server, db.Database, QStringLiteral("vorl_sa"));
    }
    TMyADOConnection conn;
    conn.Open(info);
    // Declared outside the if because schema may point to it until Create has run.
    TSchemaRegistry own;
    if (!schema) {
        RegisterFrameworkSchema(own);
        schema = &own;
    }
    schema->Create(conn);
    return db;
}

void RegisterRowTableSchema(TSchemaRegistry &registry, const QString &columns)
{
    RegisterFrameworkSchema(registry);
    // The column text is captured by value, as the registry calls the lambda after this function
    // has returned.
    registry.Register({QStringLiteral("test"),
                       [columns](const TDbDialect &) {
                           return QStringList{QStringLiteral("CREATE TABLE T_Row (%1)").arg(columns)};
                       },
                       nullptr});
}

void TDbEngineTest::SetUp()
{
    // FAIL returns from SetUp, and GoogleTest then skips the test body, so FConn is not used
    // unset.
    if (GetParam() == TDbEngine::PostgreSQL)
        if (const std::string missing = MissingPostgreSQL(); !missing.empty())
            FAIL() << missing;
    TSchemaRegistry registry;
    RegisterSchema(registry);
    FDb = NewTestDatabase(GetParam(), &registry);
    FConn = FDb.Connect();
}

#pragma once
// Fresh databases for tests, on both engines: a SQLite file in a temporary
// folder, or a new database on the program's throw-away PostgreSQL cluster.
// Database tests are value-parameterised on TDbEngine:
//
//   class MyTest : public TDbEngineTest {};
//   TEST_P(MyTest, Works) { Conn().ExecSQL(...); }
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, QUORVIN_DB_ENGINES, DbEngineName);
//
// The PostgreSQL variant is skipped only when the PostgreSQL binaries are
// not installed.

#include "dbconnection.h"
#include "dbschema.h"
#include "testapp.h"
#include "testprint.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

#define QUORVIN_DB_ENGINES ::testing::Values(TDbEngine::SQLite, TDbEngine::PostgreSQL)

std::string DbEngineName(const ::testing::TestParamInfo<TDbEngine> &info);

// Empty when the PostgreSQL fixture's programs are installed; otherwise the
// message a PostgreSQL test fails with, naming the package.
std::string MissingPostgreSQL();

struct TTestDatabase {
    TDbEngine Engine = TDbEngine::SQLite;
    QString Server;  // what the login dialog's server box would hold
    QString Database;
    // A further connection to the same database (for two-program tests).
    std::unique_ptr<TMyADOConnection> Connect() const;
};

// Another program's writer that holds the database's write lock from its
// making until Release (or its end): SQLite, a write inside an open
// transaction (BEGIN IMMEDIATE); PostgreSQL, pgTables locked in EXCLUSIVE
// mode, so that other writers of those tables wait.
class TWriteLockHolder {
public:
    TWriteLockHolder(const TTestDatabase &db, const QString &pgTables);
    ~TWriteLockHolder();
    TWriteLockHolder(const TWriteLockHolder &) = delete;
    TWriteLockHolder &operator=(const TWriteLockHolder &) = delete;
    bool Holding() const;
    void Release();

private:
    std::unique_ptr<TMyADOConnection> FConn;
};

// Makes a new, empty database and creates the given schema in it (the
// framework's part when none is given).
TTestDatabase NewTestDatabase(TDbEngine engine, const TSchemaRegistry *schema = nullptr);
// The framework's schema and a table of the test's own, T_Row, with the
// given columns (for tests of the data layer itself).
void RegisterRowTableSchema(TSchemaRegistry &registry, const QString &columns = QStringLiteral("N integer"));

// Makes sure the test application exists (Qt Sql loads its drivers as
// plugins).
inline void EnsureQtApplication()
{
    TestApplication();
}

class TDbEngineTest : public ::testing::TestWithParam<TDbEngine> {
protected:
    void SetUp() override;
    // The schema the test's database gets; override to add module parts.
    virtual void RegisterSchema(TSchemaRegistry &registry) { RegisterFrameworkSchema(registry); }
    TMyADOConnection &Conn() { return *FConn; }
    const TTestDatabase &Db() const { return FDb; }
    TDbEngine Engine() const { return GetParam(); }

    TTestDatabase FDb;
    std::unique_ptr<TMyADOConnection> FConn;
};

// An engine test whose database holds T_Row (RegisterRowTableSchema).
class TDbRowTableTest : public TDbEngineTest {
protected:
    explicit TDbRowTableTest(QString columns = QStringLiteral("N integer")) : FRowColumns(std::move(columns))
    {}
    void RegisterSchema(TSchemaRegistry &registry) override { RegisterRowTableSchema(registry, FRowColumns); }

private:
    QString FRowColumns;
};

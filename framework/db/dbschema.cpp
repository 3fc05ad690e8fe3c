/*
 * Keeps schema parts in registration order and runs them against a connection, so that the tables
 * exist before any seed fills them. A part supplies its statements through functions, which are
 * called only when needed with the dialect at hand, so one registry serves both engines. The
 * framework's own part is built here too and goes in through the same Register call as any other.
 */
#include "dbschema.h"

#include "dbdataset.h"
#include "dbtransaction.h"
#include "sysuser.h"
#include "scopeguard.h"

void TSchemaRegistry::Register(const TSchemaPart &part)
{
    for (auto &p : FParts)
        if (p.Name == part.Name) {
            // Replaced in place, so the part keeps its turn: registering A, B and then A again
            // still creates A first.
            p = part;
            return;
        }
    FParts.push_back(part);
    // Column names keep their spelling when PostgreSQL folds them.
    if (part.DDL)
        RegisterCanonicalNames(part.DDL(TDbDialect(TDbEngine::SQLite)).join(QLatin1Char('\n')));
}

// Null when no part has exactly this name. The pointer leads into the registry's own vector, so a
// later Register may leave it dangling.
const TSchemaPart *TSchemaRegistry::Find(const QString &name) const
{
    for (const auto &p : FParts)
        if (p.Name == name)
            return &p;
    return nullptr;
}

void TSchemaRegistry::Create(TMyADOConnection &conn) const
{
    {
        // The schema cache follows what the database holds, also after a
        // failure (declared before the transaction: it runs after the rollback).
        TOnFailure refresh([&] { conn.RefreshSchemaInfo(); });
        TDbTransaction trans(conn);
        // The DDL runs in registration order, so a part whose statements need another part's
        // objects must be registered after it. Seeds may use the tables of any part.
        for (const auto &p : FParts)
            if (p.DDL)
                for (const QString &stmt : p.DDL(conn.Dialect()))
                    conn.ExecSQL(stmt);
        // Seeds may ask for table and column names, and names read before the DDL would lack the
        // new tables.
        conn.RefreshSchemaInfo();
        for (const auto &p : FParts)
            if (p.Seed)
                p.Seed(conn);
        trans.Commit();
    }
    // A seed may have loaded the names and then changed the schema, so they are dropped once more
    // after the commit.
    conn.RefreshSchemaInfo();
}

QStringList TableWithAudit(const TDbDialect &d, const QString &name, const QString &columns)
{
    // One arg call fills all three places in a single pass, so a %1 inside the columns would stay
    // as it is; callers fill their own places first, as SYS_Query does with the text type.
    QStringList out{
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, %3)").arg(name, columns, d.AuditColumns())};
    out += d.RowVersionTrigger(name);
    return out;
}

static QStringList FrameworkDDL(const TDbDialect &d)
{
    QStringList out;
    if (d.IsSQLite()) {
        // The row goes in only while the table is empty, so a second run keeps the value reached.
        out << QStringLiteral("CREATE TABLE IF NOT EXISTS SYS_TSPCounter (Value bigint NOT NULL)")
            << QStringLiteral("INSERT INTO SYS_TSPCounter (Value) SELECT 0 WHERE NOT EXISTS "
                              "(SELECT 1 FROM SYS_TSPCounter)");
    } else {
        // CREATE DOMAIN knows no "if not exists", hence the block that looks in pg_type first.
        // LoadSchemaInfo finds flag columns by this domain's name.
        out << QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_type WHERE typname = 'qflag') "
                              "THEN CREATE DOMAIN qflag AS integer CHECK (VALUE IN (0, 1)); END IF; END $$")
            << QStringLiteral("CREATE SEQUENCE IF NOT EXISTS sys_tsp_seq")
            << QStringLiteral("CREATE OR REPLACE FUNCTION sys_bump_tsp() RETURNS trigger AS $$ "
                              "BEGIN NEW.sys_tsp := nextval('sys_tsp_seq'); RETURN NEW; END $$ "
                              "LANGUAGE plpgsql");
    }
    out << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS SYS_SystemKey (KeyName varchar(50) NOT NULL PRIMARY KEY, "
        "KeyValue bigint NOT NULL DEFAULT 0)");
    out +=
        TableWithAudit(d, QStringLiteral("SYS_User"),
                       QStringLiteral("UserID varchar(10) NOT NULL PRIMARY KEY, UserNo varchar(20) NOT NULL, "
                                      "UserName varchar(50), Password varchar(255), RightStr varchar(200)"));
    // Its unique indexes come with the seed (FrameworkUniqueRules), which
    // leaves a database that repeats a value to be mended first.
    out += TableWithAudit(d, QStringLiteral("SYS_Query"),
                          QStringLiteral("QueryID varchar(10) NOT NULL PRIMARY KEY, QueryName varchar(100), "
                                         "ObjName varchar(50), Condition %1, ConditionSQL %1")
                              .arg(d.TextType()));
    return out;
}

void RegisterFrameworkSchema(TSchemaRegistry &registry)
{
    TSchemaPart part;
    part.Name = QStringLiteral("framework");
    part.DDL = FrameworkDDL;
    part.Seed = [](TMyADOConnection &conn) {
        // Each question mark takes its own value, so the key name is bound twice. An existing row
        // keeps its KeyValue.
        conn.ExecSQL(
            QStringLiteral("INSERT INTO SYS_SystemKey (KeyName, KeyValue) SELECT ?, 0 WHERE NOT EXISTS "
                           "(SELECT 1 FROM SYS_SystemKey WHERE KeyName = ?)"),
            {QStringLiteral("RecordKey"), QStringLiteral("RecordKey")});
        PatchFrameworkUniqueRules(conn);
    };
    registry.Register(part);
}

#pragma once
// The database side of the benchmarks: the engines they can run on, the
// check of a durable PostgreSQL cluster, and the baseline of the data-load
// benchmarks.

#include "dbtestenv.h"

#include <benchmark/benchmark.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QVariantList>

// True, with the run skipped and the reason given, when the engine's
// programs are not installed.
inline bool SkipWithoutEngine(benchmark::State &state, TDbEngine engine)
{
    if (engine != TDbEngine::PostgreSQL)
        return false;
    const std::string missing = MissingPostgreSQL();
    if (missing.empty())
        return false;
    state.SkipWithError(missing.c_str());
    return true;
}

// PostgreSQL figures come from a durable cluster (fsync and synchronous
// commit on, as a user's server runs; TPgCluster::SetDurable before the
// first database): true, with the run skipped, when the connection's
// server is not one.
inline bool SkipUnlessDurable(benchmark::State &state, TMyADOConnection &conn)
{
    if (conn.Engine() != TDbEngine::PostgreSQL ||
        (conn.SQLValue(QStringLiteral("SHOW fsync"), QString()).toString() == QLatin1String("on") &&
         conn.SQLValue(QStringLiteral("SHOW synchronous_commit"), QString()).toString() ==
             QLatin1String("on")))
        return false;
    state.SkipWithError("the PostgreSQL cluster runs without fsync or synchronous commit");
    return true;
}

// The same statement straight through Qt's driver, forward only, every
// column of every row read; the rows read.
inline int PlainSelectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    q.exec();
    const int columns = q.record().count();
    int rows = 0;
    while (q.next()) {
        for (int i = 0; i < columns; ++i)
            benchmark::DoNotOptimize(q.value(i));
        ++rows;
    }
    return rows;
}

// Inserts per second through a data set, one post per row and in batches,
// and through a plain prepared insert loop in one transaction, on both
// engines; the batch apply's rate against the plain loop's is printed at
// the end (target: at least a third); and the same rows through the data
// layer's ExecSQL against the plain loop (target: at least half its rate).
#include "dbbench.h"
#include "dbdataset.h"
#include "dbtestenv.h"
#include "dbtransaction.h"

#include "benchratio.h"

#include <benchmark/benchmark.h>

#include <QSqlQuery>

#include <string>

namespace {

constexpr int kRowsPerApply = 500;

std::unique_ptr<TMyADOConnection> FreshDatabase(benchmark::State &state, TDbEngine engine)
{
    if (SkipWithoutEngine(state, engine))
        return nullptr;
    TSchemaRegistry registry;
    RegisterFrameworkSchema(registry);
    SetMasterKey(1);
    return NewTestDatabase(engine, &registry).Connect();
}

void InsertRows(benchmark::State &state, TDbEngine engine, TLockType lock)
{
    auto conn = FreshDatabase(state, engine);
    if (!conn)
        return;
    auto ds = conn->OpenSQL(QStringLiteral("SELECT * FROM SYS_Query WHERE 1 = 0"), {},
                            lock == TLockType::ltBatchOptimistic);
    ds->KeyFieldName = QStringLiteral("QueryID");
    ds->AutoGenKey = true;
    int pending = 0;
    for (auto _ : state) {
        ds->Append();
        ds->FieldByName("QueryName")->SetAsString(QStringLiteral("Filter"));
        ds->FieldByName("ObjName")->SetAsString(QStringLiteral("DW_CardConsole"));
        ds->Post();
        if (lock == TLockType::ltBatchOptimistic && ++pending >= kRowsPerApply) {
            ds->ApplyUpdates();
            pending = 0;
        }
    }
    ds->ApplyUpdates();
    state.counters["inserts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same rows, with the same columns the data set writes, by a statement
// prepared once.
void PlainPreparedInserts(benchmark::State &state, TDbEngine engine)
{
    auto conn = FreshDatabase(state, engine);
    if (!conn)
        return;
    TDbTransaction trans(*conn);
    QSqlQuery insert =
        conn->Prepare(QStringLiteral("INSERT INTO SYS_Query (QueryID, QueryName, ObjName, SYS_CreateTime, "
                                     "SYS_ModifyTime) VALUES (?, ?, ?, ?, ?)"));
    for (auto _ : state) {
        const QDateTime now = conn->GetCurrTime();
        conn->RunPrepared(insert, {QString::fromLatin1(GetNextRecordKey()), QStringLiteral("Filter"),
                                   QStringLiteral("DW_CardConsole"), now, now});
    }
    trans.Commit();
    state.counters["inserts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same rows through the data layer's own statement call, the way the
// business objects store a row (text and values, no statement kept by the
// caller).
void ExecSQLInserts(benchmark::State &state, TDbEngine engine)
{
    auto conn = FreshDatabase(state, engine);
    if (!conn)
        return;
    TDbTransaction trans(*conn);
    const QString sql = QStringLiteral("INSERT INTO SYS_Query (QueryID, QueryName, ObjName, SYS_CreateTime, "
                                       "SYS_ModifyTime) VALUES (?, ?, ?, ?, ?)");
    for (auto _ : state) {
        const QDateTime now = conn->GetCurrTime();
        conn->ExecSQL(sql, {QString::fromLatin1(GetNextRecordKey()), QStringLiteral("Filter"),
                            QStringLiteral("DW_CardConsole"), now, now});
    }
    trans.Commit();
    state.counters["inserts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(InsertRows, SQLite_EachPost, TDbEngine::SQLite, TLockType::ltOptimistic)->MinTime(1.0);
BENCHMARK_CAPTURE(InsertRows, SQLite_Batch, TDbEngine::SQLite, TLockType::ltBatchOptimistic)->MinTime(1.0);
BENCHMARK_CAPTURE(PlainPreparedInserts, SQLite, TDbEngine::SQLite)->MinTime(1.0);
BENCHMARK_CAPTURE(ExecSQLInserts, SQLite, TDbEngine::SQLite)->MinTime(1.0);
BENCHMARK_CAPTURE(InsertRows, PostgreSQL_EachPost, TDbEngine::PostgreSQL, TLockType::ltOptimistic)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(InsertRows, PostgreSQL_Batch, TDbEngine::PostgreSQL, TLockType::ltBatchOptimistic)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(PlainPreparedInserts, PostgreSQL, TDbEngine::PostgreSQL)->MinTime(1.0);
BENCHMARK_CAPTURE(ExecSQLInserts, PostgreSQL, TDbEngine::PostgreSQL)->MinTime(1.0);

namespace {
void PrintRatios(const TRatioReporter &r)
{
    for (const std::string engine : {"SQLite", "PostgreSQL"})
        r.PrintRatio(engine.c_str(), "InsertRows/" + engine + "_Batch/min_time:1.000", "batch apply",
                     "PlainPreparedInserts/" + engine + "/min_time:1.000", "plain prepared insert loop",
                     "rows/s", 1.0 / 3);
    // A statement through the data layer costs at most twice a plain
    // prepared insert.
    for (const std::string engine : {"SQLite", "PostgreSQL"})
        r.PrintRatio(engine.c_str(), "ExecSQLInserts/" + engine + "/min_time:1.000", "data layer ExecSQL",
                     "PlainPreparedInserts/" + engine + "/min_time:1.000", "plain prepared insert loop",
                     "rows/s", 0.5);
}
}  // namespace

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("inserts/s", PrintRatios)

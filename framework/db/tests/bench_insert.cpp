// Inserts per second through a data set, one post per row, on both engines.
#include "dbdataset.h"
#include "dbtestenv.h"
#include "pgcluster.h"

#include <benchmark/benchmark.h>

// Measures how fast rows can be appended and posted through a data set, with the engine and lock
// type passed in by the captures below. A run opens an empty result on a new test database and
// posts one row per timed iteration, so iterations per second are rows per second. Batch runs keep
// posts in the cache and flush them in blocks.
static void InsertRows(benchmark::State &state, TDbEngine engine, TLockType lock)
{
    if (engine == TDbEngine::PostgreSQL && !TPgCluster::Available()) {
        state.SkipWithError("PostgreSQL binaries are not installed");
        return;
    }
    TSchemaRegistry registry;
    RegisterFrameworkSchema(registry);
    const TTestDatabase db = NewTestDatabase(engine, &registry);
    auto conn = db.Connect();
    SetMasterKey(1);
    auto ds = conn->OpenSQL(QStringLiteral("SELECT * FROM SYS_Query WHERE 1 = 0"), {},
                            lock == TLockType::ltBatchOptimistic);
    ds->KeyFieldName = QStringLiteral("QueryID");
    ds->AutoGenKey = true;
    for (auto _ : state) {
        ds->Append();
        ds->FieldByName("QueryName")->SetAsString(QStringLiteral("Filter"));
        ds->FieldByName("ObjName")->SetAsString(QStringLiteral("DW_CardConsole"));
        ds->Post();
        // The flush falls inside the timed loop, so its cost counts: 1200 iterations flush twice
        // and leave 200 rows pending.
        if (lock == TLockType::ltBatchOptimistic && ds->PendingCount() >= 500)
            ds->ApplyUpdates();
    }
    // Writes the remainder, at most 499 rows.
    ds->ApplyUpdates();
    state.counters["inserts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(InsertRows, SQLite_EachPost, TDbEngine::SQLite, TLockType::ltOptimistic)->MinTime(1.0);
BENCHMARK_CAPTURE(InsertRows, SQLite_Batch, TDbEngine::SQLite, TLockType::ltBatchOptimistic)->MinTime(1.0);
BENCHMARK_CAPTURE(InsertRows, PostgreSQL_EachPost, TDbEngine::PostgreSQL, TLockType::ltOptimistic)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(InsertRows, PostgreSQL_Batch, TDbEngine::PostgreSQL, TLockType::ltBatchOptimistic)
    ->MinTime(1.0);

BENCHMARK_MAIN();

// The cost of storing one pushed card pass as the event pump stores it,
// against a plain prepared insert of the same row, on both engines. Both
// loops commit every 20 rows (a tick's worth at 1,000 events a second), in
// alternating rounds; the plain insert is also timed in one long
// transaction. Printed: the rates and the cost ratio (target at most 2).
#include "dbbench.h"
#include "benchratio.h"
#include "dbtestenv.h"
#include "dbstorebatch.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwschema.h"

#include <benchmark/benchmark.h>

#include <QSqlQuery>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr int kRowsPerTick = 20;
const QString kControllerIP = QStringLiteral("127.0.0.10");

struct TBenchDb {
    std::unique_ptr<TMyADOConnection> Conn;
    QString DeviceID = QStringLiteral("DEV0000001");
};

std::unique_ptr<TBenchDb> FreshDatabase(benchmark::State &state, TDbEngine engine)
{
    if (SkipWithoutEngine(state, engine))
        return nullptr;
    TSchemaRegistry registry;
    RegisterFrameworkSchema(registry);
    RegisterDWSchema(registry);
    SetMasterKey(1);
    auto db = std::make_unique<TBenchDb>();
    db->Conn = NewTestDatabase(engine, &registry).Connect();
    db->Conn->ExecSQL(
        "INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES (?, 'Gate', ?, "
        "2130706442, '0')",
        {db->DeviceID, kControllerIP});
    return db;
}

// Distinct events: one card per event, all in the same minute.
struct TEventSource {
    QDateTime When{QDate(2026, 3, 14), QTime(9, 26)};
    int Next = 0;
    QString CardNo() { return QStringLiteral("%1").arg(++Next, 8, 10, QLatin1Char('0')); }
};

// Runs one unit of work per call, in transactions of kRowsPerTick units.
class TTicked {
public:
    explicit TTicked(TMyADOConnection &conn) : FConn(conn) {}
    template <class F>
    void Run(F &&work)
    {
        if (!FTrans)
            FTrans = std::make_unique<TDbTransaction>(FConn);
        work();
        if (++FInTick == kRowsPerTick) {
            FTrans->Commit();
            FTrans.reset();
            FInTick = 0;
        }
    }
    void Finish()
    {
        if (FTrans)
            FTrans->Commit();
        FTrans.reset();
        FInTick = 0;
    }

private:
    TMyADOConnection &FConn;
    std::unique_ptr<TDbTransaction> FTrans;
    int FInTick = 0;
};

void StoreAgainstPlainInsert(benchmark::State &state, TDbEngine engine)
{
    auto db = FreshDatabase(state, engine);
    if (!db)
        return;
    TMyADOConnection &conn = *db->Conn;
    TDW_BizObject biz(&conn);
    TEventSource events;
    QSqlQuery insert = conn.Prepare(QStringLiteral(
        "INSERT INTO DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) VALUES (?, "
        "?, ?, ?, ?, ?, ?)"));
    auto plain = [&] {
        conn.RunPrepared(insert, {QString::fromLatin1(GetNextRecordKey()), db->DeviceID, events.CardNo(),
                                  QStringLiteral("0101"), events.When, true, QStringLiteral("User")});
    };
    // As the pump stores: through the tick's batch, answered (here: nothing
    // to send) after the commit.
    TDbStoreBatch batch(conn, {});
    int inTick = 0;
    struct TBatchTicks {
        TDbStoreBatch &Batch;
        int &InTick;
        void Finish()
        {
            Batch.Flush();
            InTick = 0;
        }
        void Run(const std::function<void()> &store)
        {
            Batch.Add(store, [] {});
            if (++InTick == kRowsPerTick)
                Finish();
        }
    } storeTicks{batch, inTick};
    auto store = [&] {
        biz.StorePassEvent(kControllerIP, QStringLiteral("0"), events.CardNo(), QStringLiteral("0101"),
                           events.When, true);
    };
    TTicked plainTicks(conn);
    TRoundsResult r;
    for (auto _ : state) {
        r = RunAlternatingRounds(
            [&] {
                plainTicks.Finish();
                storeTicks.Run(store);
            },
            [&] {
                storeTicks.Finish();
                plainTicks.Run(plain);
            },
            10, std::chrono::milliseconds(300));
    }
    storeTicks.Finish();
    plainTicks.Finish();
    SetRoundsCounters(state, r);
    // The plain insert with no commit in between, for scale.
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    {
        TDbTransaction trans(conn);
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
            plain();
            ++n;
        }
        trans.Commit();
    }
    state.counters["plain_one_trans_per_s"] =
        n / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BENCHMARK_CAPTURE(StoreAgainstPlainInsert, SQLite, TDbEngine::SQLite)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(StoreAgainstPlainInsert, PostgreSQL, TDbEngine::PostgreSQL)->Iterations(1)->UseRealTime();

namespace {
void PrintRatios(const TRatioReporter &r)
{
    for (const std::string engine : {"SQLite", "PostgreSQL"}) {
        const std::string run = "StoreAgainstPlainInsert/" + engine + "/iterations:1/real_time";
        double store = 0, plain = 0, ratio = 0, rounds = 0, oneTrans = 0;
        if (!r.Value(run, "a_per_s", store) || !r.Value(run, "b_per_s", plain) ||
            !r.Value(run, "ratio", ratio) || !r.Value(run, "rounds", rounds) ||
            !r.Value(run, "plain_one_trans_per_s", oneTrans) || ratio <= 0)
            continue;
        std::printf(
            "%s, one stored event against a plain prepared insert (median of %.0f alternating rounds, "
            "20 rows a transaction): event store %.0f rows/s, plain insert %.0f rows/s, cost ratio "
            "%.2f (target at most 2.00); plain insert in one transaction %.0f rows/s, cost ratio "
            "%.2f\n",
            engine.c_str(), rounds, store, plain, 1.0 / ratio, oneTrans, store > 0 ? oneTrans / store : 0);
    }
}
}  // namespace

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("a_per_s", PrintRatios)

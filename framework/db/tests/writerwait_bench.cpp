// A second SQLite writer beside one committing short transactions back to
// back: the second writer's waits for the write lock (longest, 95th
// percentile, median), printed beside the first writer's transaction time;
// through the data layer, and as a baseline through plain connections that
// wait with SQLite's own busy handler (the growing sleeps the data layer
// used before).
#include "dbtestenv.h"
#include "dbtransaction.h"

#include <benchmark/benchmark.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using TClock = std::chrono::steady_clock;

// The number of waits to measure; a run cut short by kLimit has fewer.
constexpr int kSecondWrites = 100;
constexpr int kRowsPerFirstTransaction = 5;
constexpr auto kSecondPause = std::chrono::milliseconds(2);
// Looked at only between two writes of the second writer, so a wait already begun can run past it.
constexpr auto kLimit = std::chrono::seconds(30);

// The result of one Measure call. The wait figures stay 0 when no write was measured.
struct TFigures {
    double LongestMs = 0, P95Ms = 0, MedianMs = 0, FirstTransactionMs = 0;
    int Writes = 0;
};
// Filled by Report and read by main after the runs. The keys are the names given to Report, and
// main looks up the same two strings, so a renamed one must be changed in both places.
std::map<std::string, TFigures> GFigures;

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One writer's steps: begin (taking the write lock), one insert, commit.
struct TWriter {
    // The three steps share one connection through what they capture, and Measure calls them in
    // this order.
    std::function<void()> Begin, Insert, Commit;
};

// Runs the first writer in a thread of its own and times the second in the calling thread. It
// takes factories instead of finished writers because a Qt SQL connection may be used only in the
// thread that created it, so each writer is built where it runs.
TFigures Measure(const std::function<TWriter()> &makeFirst, const std::function<TWriter()> &makeSecond)
{
    std::atomic<bool> stop{false}, ready{false};
    std::atomic<long> firstCommits{0};
    std::atomic<double> firstBusyMs{0};
    std::thread first([&] {
        TWriter w = makeFirst();
        ready = true;
        const auto start = TClock::now();
        // The flag is read only between transactions, so the last one is finished and counted
        // before the time is taken.
        while (!stop) {
            w.Begin();
            for (int i = 0; i < kRowsPerFirstTransaction; ++i)
                w.Insert();
            w.Commit();
            ++firstCommits;
        }
        firstBusyMs = Ms(TClock::now() - start);
    });
    // The second writer starts only after 20 commits, so that it meets a writer in full run and
    // not one still opening its connection.
    while (!ready || firstCommits < 20)
        std::this_thread::yield();

    std::vector<double> waits;
    {
        TWriter w = makeSecond();
        const auto end = TClock::now() + kLimit;
        for (int i = 0; i < kSecondWrites && TClock::now() < end; ++i) {
            const auto t0 = TClock::now();
            w.Begin();
            // Only Begin is timed, since that is where the write lock is waited for; the insert
            // and the commit stay out of the figure.
            waits.push_back(Ms(TClock::now() - t0));
            w.Insert();
            w.Commit();
            std::this_thread::sleep_for(kSecondPause);
        }
    }
    stop = true;
    // The thread uses the locals above by reference and stores its busy time last, so it must have
    // ended before the figures are read.
    first.join();
    std::sort(waits.begin(), waits.end());
    TFigures f;
    f.Writes = int(waits.size());
    if (!waits.empty()) {
        f.LongestMs = waits.back();
        // With 100 sorted waits this is index 95, the 96th smallest; the min keeps the index
        // inside the list.
        f.P95Ms = waits[std::min(waits.size() - 1, size_t(double(waits.size()) * 0.95))];
        // The upper middle value, without averaging: index 50 of 100 waits.
        f.MedianMs = waits[waits.size() / 2];
    }
    // The first writer's time per transaction, the time it held the lock
    // and gave it back included.
    f.FirstTransactionMs = firstCommits > 0 ? firstBusyMs / double(firstCommits) : 0;
    return f;
}

void Report(benchmark::State &state, const std::string &name, const TFigures &f)
{
    GFigures[name] = f;
    state.counters["longest_wait_ms"] = f.LongestMs;
    state.counters["p95_wait_ms"] = f.P95Ms;
    state.counters["median_wait_ms"] = f.MedianMs;
    state.counters["first_txn_ms"] = f.FirstTransactionMs;
    state.counters["writes"] = f.Writes;
}

void DataLayer(benchmark::State &state)
{
    const TTestDatabase db = NewTestDatabase(TDbEngine::SQLite);
    db.Connect()->ExecSQL(QStringLiteral("CREATE TABLE T_Row (N integer, Who integer)"));
    // Gives back a factory and opens nothing yet; the connection is made when Measure calls the
    // inner function.
    auto writer = [&db](int who) {
        return [&db, who] {
            auto conn = std::shared_ptr<TMyADOConnection>(db.Connect());
            // Begin and Commit must reach the same guard, and std::function needs copyable
            // closures, so the guard sits in a shared optional: Begin creates it, Commit commits
            // and clears it.
            auto trans = std::make_shared<std::optional<TDbTransaction>>();
            return TWriter{
                [conn, trans] { trans->emplace(*conn); },
                [conn, who] {
                    conn->ExecSQL(QStringLiteral("INSERT INTO T_Row (N, Who) VALUES (?, ?)"), {1, who});
                },
                [trans] {
                    (*trans)->Commit();
                    trans->reset();
                }};
        };
    };
    for (auto _ : state)
        Report(state, "data layer", Measure(writer(1), writer(2)));
}

void SQLiteOwnBusyHandler(benchmark::State &state)
{
    const TTestDatabase db = NewTestDatabase(TDbEngine::SQLite);
    db.Connect()->ExecSQL(QStringLiteral("CREATE TABLE T_Row (N integer, Who integer)"));
    // The plain connections bypass the data layer, so the path of the file it created the table in
    // is asked for here.
    const QString file = ResolveServer(db.Server, db.Database, QString()).SQLiteFile;
    auto writer = [file](int who) {
        return [file, who] {
            // Qt keeps connections by name, and adding a second one under the same name would
            // replace the first.
            const QString name = QStringLiteral("own_busy_%1").arg(who);
            auto conn = std::shared_ptr<QSqlDatabase>(
                new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name)),
                [name](QSqlDatabase *d) {
                    // Qt wants no QSqlDatabase object left when a connection is removed, so the
                    // object is closed and deleted before its name is given up.
                    d->close();
                    delete d;
                    QSqlDatabase::removeDatabase(name);
                });
            conn->setDatabaseName(file);
            // In milliseconds, so 60 seconds, twice kLimit. Options take effect at open and must
            // be set before it.
            conn->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
            conn->open();
            QSqlQuery(*conn).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            auto run = [conn](const QString &sql) {
                QSqlQuery q(*conn);
                if (!q.exec(sql))
                    std::fprintf(stderr, "%s failed\n", qPrintable(sql));
            };
            // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would put the wait off
            // to the insert, where it is not timed.
            return TWriter{
                [run] { run(QStringLiteral("BEGIN IMMEDIATE")); },
                [run, who] { run(QStringLiteral("INSERT INTO T_Row (N, Who) VALUES (1, %1)").arg(who)); },
                [run] { run(QStringLiteral("COMMIT")); }};
        };
    };
    for (auto _ : state)
        Report(state, "SQLite's own busy handler", Measure(writer(1), writer(2)));
}
}  // namespace

// One iteration, because Measure repeats the writes itself and a further pass would overwrite the
// figures of the one before.
BENCHMARK(SQLiteOwnBusyHandler)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DataLayer)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    EnsureQtApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &[name, f] : GFigures)
        std::printf(
            "second SQLite writer, %s: longest wait %.1f ms (95th percentile %.1f ms, median %.2f ms) "
            "over %d writes; first writer's transaction %.2f ms\n",
            name.c_str(), f.LongestMs, f.P95Ms, f.MedianMs, f.Writes, f.FirstTransactionMs);
    // A benchmark filter on the command line can leave either entry out, and a longest wait of 0
    // cannot be divided by. A ratio above 1 means the data layer's longest wait was the shorter:
    // 40 ms against 8 ms prints 5.0.
    const auto own = GFigures.find("SQLite's own busy handler"), ours = GFigures.find("data layer");
    if (own != GFigures.end() && ours != GFigures.end() && ours->second.LongestMs > 0)
        std::printf("longest wait, SQLite's own busy handler / data layer: %.1f\n",
                    own->second.LongestMs / ours->second.LongestMs);
    benchmark::Shutdown();
    return 0;
}

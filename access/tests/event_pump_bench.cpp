// The access-control program's event pump against simulated controllers:
// 1,000 card passes a second for 10 s from ten controllers (each resending
// an unanswered event every 500 ms), the pump ticking every 20 ms as the
// main window's timer does, on both engines. Printed: events stored against
// events pushed (target: all, none twice) and the delay from the first
// sending to the answer, which goes out only after the row is committed
// (median and 95th percentile).
#include "dbbench.h"
#include "access_controller.h"
#include "benchratio.h"
#include "dbtestenv.h"
#include "dwbiz.h"
#include "dwcmdfilter.h"
#include "dwcmdsender.h"
#include "dweventpump.h"
#include "dwschema.h"
#include "nettest_support.h"
#include "udptransfer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kControllers = 10;
constexpr int kPerSecond = 1000;
constexpr int kSeconds = 10;

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void PushedCardPasses(benchmark::State &state, TDbEngine engine)
{
    using TClock = std::chrono::steady_clock;
    if (SkipWithoutEngine(state, engine))
        return;
    TSchemaRegistry registry;
    RegisterFrameworkSchema(registry);
    RegisterDWSchema(registry);
    SetMasterKey(1);
    std::unique_ptr<TMyADOConnection> conn = NewTestDatabase(engine, &registry).Connect();
    RegisterDWParses();
    TUDPCmdTransfer pc(TestPcSettings());
    if (!pc.Start()) {
        state.SkipWithError(pc.LastError().toStdString().c_str());
        return;
    }
    std::vector<std::unique_ptr<TSimDevice>> devices;
    std::vector<std::unique_ptr<TSimAccessController>> controllers;
    for (int i = 0; i < kControllers; ++i) {
        devices.push_back(StartSimDevice(pc, 100 + 5 * i));
        if (!devices.back()) {
            state.SkipWithError("no free simulated device address");
            return;
        }
        controllers.push_back(std::make_unique<TSimAccessController>(*devices.back()));
        conn->ExecSQL(
            "INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES (?, ?, ?, 0, '0')",
            {QStringLiteral("DEV%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("Gate %1").arg(i),
             devices.back()->IP()});
    }
    TDW_BizObject biz(conn.get());
    TDWCmdSender sender(&pc, &biz);
    TDWCommandFilter filter;
    TDWEventPump pump(pc, sender, filter, *conn);
    int errors = 0;
    pump.OnError = [&](const QString &) { ++errors; };

    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26));
    const int total = kPerSecond * kSeconds;
    std::vector<std::pair<int, uint16_t>> pushed(static_cast<size_t>(total));
    std::atomic<int> pushedCount{0};
    double pushSeconds = 0;
    for (auto _ : state) {
        const auto start = TClock::now();
        std::thread pusher([&] {
            // Ten events every 10 ms, one controller after the other.
            for (int i = 0; i < total; ++i) {
                if (i % 10 == 0)
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
                const int c = i % kControllers;
                pushed[size_t(i)] = {c, controllers[size_t(c)]->PushCardPass(kPcIP, uint32_t(100000 + i),
                                                                             0x0101, true, when, 500, 40)};
                pushedCount = i + 1;
            }
            pushSeconds = std::chrono::duration<double>(TClock::now() - start).count();
        });
        auto answered = [&] {
            int n = 0;
            for (int i = 0; i < pushedCount; ++i)
                n += controllers[size_t(pushed[size_t(i)].first)]->PushAnswered(pushed[size_t(i)].second);
            return n;
        };
        auto next = TClock::now();
        const auto limit = start + std::chrono::seconds(kSeconds + 60);
        int checkedAt = 0;
        while (TClock::now() < limit) {
            next += std::chrono::milliseconds(20);
            pump.Tick();
            std::this_thread::sleep_until(next);
            if (pushedCount == total && ++checkedAt % 25 == 0 && answered() == total)
                break;
        }
        pusher.join();
    }
    std::vector<double> delaysMs;
    int answeredCount = 0;
    for (const auto &[c, id] : pushed)
        if (auto d = controllers[size_t(c)]->PushAnswerDelay(id)) {
            ++answeredCount;
            delaysMs.push_back(double(d->count()) / 1000.0);
        }
    const int rows = conn->SQLValue(QStringLiteral("SELECT COUNT(*) FROM DW_PassRecord"), 0).toInt();
    const int events =
        conn->SQLValue(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT DeviceID, CardNo, PassTime FROM "
                                      "DW_PassRecord) e"),
                       0)
            .toInt();
    state.counters["pushed"] = total;
    state.counters["push_s"] = pushSeconds;
    state.counters["stored"] = events;
    state.counters["stored_twice"] = rows - events;
    state.counters["answered"] = answeredCount;
    state.counters["delay_median_ms"] = Percentile(delaysMs, 0.5);
    state.counters["delay_p95_ms"] = Percentile(delaysMs, 0.95);
    state.counters["errors"] = errors;
    pc.Stop();
}

}  // namespace

BENCHMARK_CAPTURE(PushedCardPasses, SQLite, TDbEngine::SQLite)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(PushedCardPasses, PostgreSQL, TDbEngine::PostgreSQL)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

namespace {
void PrintRatios(const TRatioReporter &r)
{
    for (const std::string engine : {"SQLite", "PostgreSQL"}) {
        const std::string run = "PushedCardPasses/" + engine + "/iterations:1/real_time";
        double pushed = 0, pushS = 0, stored = 0, twice = 0, answered = 0, median = 0, p95 = 0;
        if (!r.Value(run, "pushed", pushed) || !r.Value(run, "push_s", pushS) ||
            !r.Value(run, "stored", stored) || !r.Value(run, "stored_twice", twice) ||
            !r.Value(run, "answered", answered) || !r.Value(run, "delay_median_ms", median) ||
            !r.Value(run, "delay_p95_ms", p95) || pushed <= 0)
            continue;
        std::printf(
            "%s, Keyloft's event pump: %.0f card passes pushed in %.1f s (%.0f a second) by %d "
            "controllers; stored %.0f, lost %.0f, stored twice %.0f, answered %.0f; ratio stored/pushed "
            "%.4f (target 1); push to stored and answered: median %.1f ms, 95th percentile %.1f ms\n",
            engine.c_str(), pushed, pushS, pushed / std::max(pushS, 0.001), kControllers, stored,
            pushed - stored, twice, answered, stored / pushed, median, p95);
    }
}
}  // namespace

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("stored", PrintRatios)

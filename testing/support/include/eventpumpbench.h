#pragma once
// The run of an event pump benchmark: events pushed at a rate for 10 s by
// simulated devices (each sending an unanswered event again every 3.5 s,
// five times in all, as the devices do), the pump ticking every 20 ms as a
// main window's timer does, until every event is answered or given up by
// its device; then the pump is stopped and its store let finish before the
// rows are counted. Its counters, and the line each run prints:
// "<engine>, <program>'s event pump at <rate>/s: sent N ..., lost N,
// stored twice N, ...". A PostgreSQL run is skipped unless its server is
// durable (SkipUnlessDurable): the benchmark's main makes the cluster so,
// and figures of a server that syncs nothing would say nothing of a
// user's.

#include "benchratio.h"
#include "dbbench.h"
#include "dbconnection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PumpBench {

using TClock = std::chrono::steady_clock;

constexpr int kSeconds = 10;
constexpr int kRetryMs = 3500;
constexpr int kMaxSends = 5;
constexpr int kTickMs = 20;
constexpr int kRates[] = {1000, 3000, 5000};

inline double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The two counts of a statement that gives the rows and the distinct events
// among them.
inline std::pair<int, int> RowsAndEvents(TMyADOConnection &conn, const QString &sql)
{
    QSqlQuery q = conn.Execute(sql, {});
    if (!q.next())
        return {0, 0};
    return {q.value(0).toInt(), q.value(1).toInt()};
}

// What a benchmark's rig gives the run.
struct TRig {
    // Pushes event i (its device chosen by the rig); the event's handle.
    std::function<uint64_t(int i)> Push;
    std::function<bool(uint64_t event)> Answered;
    std::function<int(uint64_t event)> Sends;
    // From the event's first sending to its answer, where the device tells.
    std::function<std::optional<std::chrono::microseconds>(uint64_t event)> AnswerDelay;
    std::function<void()> Tick;
    // Stops the pump: what it handed on is stored and answered.
    std::function<void()> StopPump;
    // The rows stored and the distinct events among them, in one statement.
    std::function<std::pair<int, int>()> RowsAndEvents;
    // Sendings answered from the transport's memory, and known while held.
    std::function<uint64_t()> FromMemory;
    std::function<uint64_t()> Held;
    int Errors = 0;
};

// conn: the run's database, as the pump's store connects to it.
inline void Run(benchmark::State &state, TRig &rig, TMyADOConnection &conn, int perSecond)
{
    if (SkipUnlessDurable(state, conn))
        return;
    const int total = perSecond * kSeconds;
    std::vector<uint64_t> pushed(static_cast<size_t>(total));
    std::atomic<int> pushedCount{0};
    double pushSeconds = 0;
    std::vector<double> ticksMs;
    for (auto _ : state) {
        const TClock::time_point start = TClock::now();
        std::thread pusher([&] {
            // Ten events at a time.
            for (int i = 0; i < total; ++i) {
                if (i % 10 == 0)
                    std::this_thread::sleep_until(
                        start + std::chrono::microseconds(int64_t(i) * 1000000 / perSecond));
                pushed[size_t(i)] = rig.Push(i);
                pushedCount = i + 1;
            }
            pushSeconds = std::chrono::duration<double>(TClock::now() - start).count();
        });
        auto settled = [&] {
            for (int i = 0; i < pushedCount; ++i)
                if (!rig.Answered(pushed[size_t(i)]) && rig.Sends(pushed[size_t(i)]) < kMaxSends)
                    return false;
            return true;
        };
        auto next = TClock::now();
        const auto limit = start + std::chrono::seconds(kSeconds + kRetryMs * kMaxSends / 1000 + 10);
        int checkedAt = 0;
        while (TClock::now() < limit) {
            next += std::chrono::milliseconds(kTickMs);
            const auto t0 = TClock::now();
            rig.Tick();
            ticksMs.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
            std::this_thread::sleep_until(next);
            if (pushedCount == total && ++checkedAt % 25 == 0 && settled())
                break;
        }
        pusher.join();
    }
    rig.StopPump();
    std::vector<double> delaysMs;
    int answered = 0, sends = 0;
    double lastAnswerS = 0;
    for (int i = 0; i < total; ++i) {
        const uint64_t e = pushed[size_t(i)];
        sends += rig.Sends(e);
        answered += rig.Answered(e) ? 1 : 0;
        if (auto d = rig.AnswerDelay(e)) {
            const double ms = double(d->count()) / 1000.0;
            delaysMs.push_back(ms);
            lastAnswerS = std::max(lastAnswerS, double(i) / perSecond + ms / 1000.0);
        }
    }
    const auto [rows, events] = rig.RowsAndEvents();
    state.counters["rate"] = perSecond;
    state.counters["pushed"] = total;
    state.counters["push_s"] = pushSeconds;
    state.counters["stored"] = events;
    state.counters["stored_twice"] = rows - events;
    state.counters["answered"] = answered;
    state.counters["datagrams"] = sends;
    state.counters["from_memory"] = double(rig.FromMemory());
    state.counters["held"] = double(rig.Held());
    state.counters["stored_per_s"] = lastAnswerS > 0 ? answered / lastAnswerS : 0;
    state.counters["delay_median_ms"] = Percentile(delaysMs, 0.5);
    state.counters["tick_p99_ms"] = Percentile(ticksMs, 0.99);
    state.counters["tick_max_ms"] = ticksMs.empty() ? 0 : *std::max_element(ticksMs.begin(), ticksMs.end());
    state.counters["errors"] = rig.Errors;
}

// name/<engine>/<rate> for both engines and the three rates.
template <class F>
void Register(const std::string &name, F run)
{
    for (const char *engine : {"SQLite", "PostgreSQL"})
        for (const int rate : kRates)
            benchmark::RegisterBenchmark((name + "/" + engine + "/" + std::to_string(rate)).c_str(),
                                         [run, engine = std::string(engine), rate](benchmark::State &s) {
                                             run(s, engine == "PostgreSQL", rate);
                                         })
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
}

inline void PrintLines(const TRatioReporter &r, const std::string &name, const char *program)
{
    for (const std::string engine : {"SQLite", "PostgreSQL"}) {
        double rate3000 = 0;
        for (const int rate : kRates) {
            const std::string run =
                name + "/" + engine + "/" + std::to_string(rate) + "/iterations:1/real_time";
            double pushed = 0, pushS = 0, stored = 0, twice = 0, answered = 0, datagrams = 0, memory = 0,
                   held = 0, storedPerS = 0, median = 0, p99 = 0, tmax = 0;
            if (!r.Value(run, "pushed", pushed) || !r.Value(run, "push_s", pushS) ||
                !r.Value(run, "stored", stored) || !r.Value(run, "stored_twice", twice) ||
                !r.Value(run, "answered", answered) || !r.Value(run, "datagrams", datagrams) ||
                !r.Value(run, "from_memory", memory) || !r.Value(run, "held", held) ||
                !r.Value(run, "stored_per_s", storedPerS) || !r.Value(run, "delay_median_ms", median) ||
                !r.Value(run, "tick_p99_ms", p99) || !r.Value(run, "tick_max_ms", tmax) || pushed <= 0)
                continue;
            if (rate == 3000)
                rate3000 = storedPerS;
            std::printf("%s, %s's event pump at %d/s: sent %.0f in %.1f s, stored %.0f, lost %.0f, "
                        "stored twice %.0f, answered %.0f, %.0f datagrams (%.0f known on receipt while "
                        "held, %.0f answered from memory); stored %.0f a second; push to answer median "
                        "%.1f ms; tick p99 %.1f ms, max %.1f ms%s\n",
                        engine.c_str(), program, rate, pushed, pushS, stored, pushed - stored, twice,
                        answered, datagrams, held, memory, storedPerS, median, p99, tmax,
                        rate == 5000 && rate3000 > 0
                            ? (storedPerS >= rate3000 ? " (not below 3,000/s)" : " (below 3,000/s)")
                            : "");
        }
    }
    std::fflush(stdout);
}

}  // namespace PumpBench

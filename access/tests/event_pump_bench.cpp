// The access-control program's event pump against simulated controllers:
// card passes pushed at 1,000, 3,000 and 5,000 a second for 10 s by ten
// controllers (each sending an unanswered event again every 3.5 s, five
// times in all, as the controllers do), the pump ticking every 20 ms as the main window's timer
// does, on both engines. Printed per run: events sent, stored, lost, stored
// twice, the datagrams the controllers sent, the stored rate (events stored
// a second from the first push to the last answer), the delay from an
// event's first sending to its answer (median) and the tick's duration
// (99th percentile and maximum). Targets: none lost and none twice at
// 3,000 a second, tick p99 at most 15 ms at 1,000 (10 ms is the budget),
// and a stored rate at 5,000 not below that at 3,000.
//
// --soak[=minutes] (not a benchmark of the suite's runs): 1,000 a second on
// SQLite (--soak-engine=postgresql for the other) for 30 minutes, printing
// every minute the rows stored, the process's memory, descriptors and
// threads, the queue and the tick's p99, which must stay flat.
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

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kControllers = 10;
constexpr int kSeconds = 10;
constexpr int kRetryMs = 3500;
constexpr int kMaxSends = 5;
constexpr int kTickMs = 20;
constexpr int kRates[] = {1000, 3000, 5000};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The PC, its database and the controllers of one run.
struct TPumpRig {
    std::unique_ptr<TSchemaRegistry> Registry;
    std::unique_ptr<TMyADOConnection> Conn;
    std::unique_ptr<TUDPCmdTransfer> Pc;
    std::vector<std::unique_ptr<TSimDevice>> Devices;
    std::vector<std::unique_ptr<TSimAccessController>> Controllers;
    std::unique_ptr<TDW_BizObject> Biz;
    std::unique_ptr<TDWCmdSender> Sender;
    std::unique_ptr<TDWCommandFilter> Filter;
    std::unique_ptr<TDWEventPump> Pump;
    int Errors = 0;

    // Empty when the rig stands, else why not.
    std::string Build(TDbEngine engine)
    {
        Registry = std::make_unique<TSchemaRegistry>();
        RegisterFrameworkSchema(*Registry);
        RegisterDWSchema(*Registry);
        SetMasterKey(1);
        Conn = NewTestDatabase(engine, Registry.get()).Connect();
        RegisterDWParses();
        Pc = std::make_unique<TUDPCmdTransfer>(TestPcSettings());
        if (!Pc->Start())
            return Pc->LastError().toStdString();
        for (int i = 0; i < kControllers; ++i) {
            Devices.push_back(StartSimDevice(*Pc, 100 + 5 * i));
            if (!Devices.back())
                return "no free simulated device address";
            Controllers.push_back(std::make_unique<TSimAccessController>(*Devices.back()));
            Conn->ExecSQL(
                "INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES (?, ?, ?, 0, '0')",
                {QStringLiteral("DEV%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("Gate %1").arg(i),
                 Devices.back()->IP()});
        }
        Biz = std::make_unique<TDW_BizObject>(Conn.get());
        Sender = std::make_unique<TDWCmdSender>(Pc.get(), Biz.get());
        Filter = std::make_unique<TDWCommandFilter>();
        Pump = std::make_unique<TDWEventPump>(*Pc, *Sender, *Filter, *Conn);
        Pump->OnError = [this](const QString &) { ++Errors; };
        return {};
    }

    int Rows() { return Conn->SQLValue(QStringLiteral("SELECT COUNT(*) FROM DW_PassRecord"), 0).toInt(); }
    int Events()
    {
        return Conn
            ->SQLValue(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT DeviceID, CardNo, PassTime FROM "
                                      "DW_PassRecord) e"),
                       0)
            .toInt();
    }
};

// One tick of the pump as the window's timer runs it; its duration in ms.
double TimedTick(TDWEventPump &pump)
{
    const auto t0 = TClock::now();
    pump.Tick();
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

void PushedCardPasses(benchmark::State &state, TDbEngine engine, int perSecond)
{
    if (SkipWithoutEngine(state, engine))
        return;
    TPumpRig rig;
    if (const std::string why = rig.Build(engine); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26));
    const int total = perSecond * kSeconds;
    std::vector<std::pair<int, uint16_t>> pushed(static_cast<size_t>(total));
    std::atomic<int> pushedCount{0};
    double pushSeconds = 0;
    std::vector<double> ticksMs;
    TClock::time_point start;
    for (auto _ : state) {
        start = TClock::now();
        std::thread pusher([&] {
            // Ten events at a time, one controller after the other.
            for (int i = 0; i < total; ++i) {
                if (i % 10 == 0)
                    std::this_thread::sleep_until(
                        start + std::chrono::microseconds(int64_t(i) * 1000000 / perSecond));
                const int c = i % kControllers;
                pushed[size_t(i)] = {c, rig.Controllers[size_t(c)]->PushCardPass(kPcIP, uint32_t(100000 + i),
                                                                                 0x0101, true, when, kRetryMs,
                                                                                 kMaxSends)};
                pushedCount = i + 1;
            }
            pushSeconds = std::chrono::duration<double>(TClock::now() - start).count();
        });
        auto settled = [&] {
            for (int i = 0; i < pushedCount; ++i) {
                const auto &[c, id] = pushed[size_t(i)];
                TSimAccessController &ctl = *rig.Controllers[size_t(c)];
                if (!ctl.PushAnswered(id) && ctl.PushSends(id) < kMaxSends)
                    return false;
            }
            return true;
        };
        auto next = TClock::now();
        const auto limit = start + std::chrono::seconds(kSeconds + kRetryMs * kMaxSends / 1000 + 10);
        int checkedAt = 0;
        while (TClock::now() < limit) {
            next += std::chrono::milliseconds(kTickMs);
            ticksMs.push_back(TimedTick(*rig.Pump));
            std::this_thread::sleep_until(next);
            if (pushedCount == total && ++checkedAt % 25 == 0 && settled())
                break;
        }
        pusher.join();
    }
    std::vector<double> delaysMs;
    int answered = 0, sends = 0;
    double lastAnswerS = 0;
    for (int i = 0; i < total; ++i) {
        const auto &[c, id] = pushed[size_t(i)];
        TSimAccessController &ctl = *rig.Controllers[size_t(c)];
        sends += ctl.PushSends(id);
        if (auto d = ctl.PushAnswerDelay(id)) {
            ++answered;
            const double ms = double(d->count()) / 1000.0;
            delaysMs.push_back(ms);
            lastAnswerS = std::max(lastAnswerS, double(i) / perSecond + ms / 1000.0);
        }
    }
    const int rows = rig.Rows();
    const int events = rig.Events();
    state.counters["rate"] = perSecond;
    state.counters["pushed"] = total;
    state.counters["push_s"] = pushSeconds;
    state.counters["stored"] = events;
    state.counters["stored_twice"] = rows - events;
    state.counters["answered"] = answered;
    state.counters["datagrams"] = sends;
    state.counters["from_memory"] = rig.Pump->RepeatsAnswered();
    state.counters["stored_per_s"] = lastAnswerS > 0 ? answered / lastAnswerS : 0;
    state.counters["delay_median_ms"] = Percentile(delaysMs, 0.5);
    state.counters["tick_p99_ms"] = Percentile(ticksMs, 0.99);
    state.counters["tick_max_ms"] = ticksMs.empty() ? 0 : *std::max_element(ticksMs.begin(), ticksMs.end());
    state.counters["errors"] = rig.Errors;
    rig.Pc->Stop();
}

void RegisterRuns()
{
    for (const auto &[name, engine] :
         {std::pair{"SQLite", TDbEngine::SQLite}, std::pair{"PostgreSQL", TDbEngine::PostgreSQL}})
        for (const int rate : kRates)
            benchmark::RegisterBenchmark(
                (std::string("PushedCardPasses/") + name + "/" + std::to_string(rate)).c_str(),
                [engine, rate](benchmark::State &s) { PushedCardPasses(s, engine, rate); })
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
}

void PrintRatios(const TRatioReporter &r)
{
    for (const std::string engine : {"SQLite", "PostgreSQL"}) {
        double rate3000 = 0;
        for (const int rate : kRates) {
            const std::string run =
                "PushedCardPasses/" + engine + "/" + std::to_string(rate) + "/iterations:1/real_time";
            double pushed = 0, pushS = 0, stored = 0, twice = 0, answered = 0, datagrams = 0, memory = 0,
                   storedPerS = 0, median = 0, p99 = 0, tmax = 0;
            if (!r.Value(run, "pushed", pushed) || !r.Value(run, "push_s", pushS) ||
                !r.Value(run, "stored", stored) || !r.Value(run, "stored_twice", twice) ||
                !r.Value(run, "answered", answered) || !r.Value(run, "datagrams", datagrams) ||
                !r.Value(run, "from_memory", memory) || !r.Value(run, "stored_per_s", storedPerS) ||
                !r.Value(run, "delay_median_ms", median) || !r.Value(run, "tick_p99_ms", p99) ||
                !r.Value(run, "tick_max_ms", tmax) || pushed <= 0)
                continue;
            if (rate == 3000)
                rate3000 = storedPerS;
            std::printf("%s, Keyloft's event pump at %d/s: sent %.0f in %.1f s, stored %.0f, lost %.0f, "
                        "stored twice %.0f, answered %.0f (%.0f from memory), %.0f datagrams; stored %.0f/s; "
                        "push to answer median %.1f ms; tick p99 %.1f ms, max %.1f ms%s\n",
                        engine.c_str(), rate, pushed, pushS, stored, pushed - stored, twice, answered, memory,
                        datagrams, storedPerS, median, p99, tmax,
                        rate == 5000 && rate3000 > 0
                            ? (storedPerS >= rate3000 ? " (not below 3,000/s: held)" : " (below 3,000/s)")
                            : "");
        }
    }
}

// ---- soak -------------------------------------------------------------------

long StatusValue(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

long Descriptors()
{
    return long(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int Soak(int minutes, TDbEngine engine)
{
    EnsureQtApplication();
    if (engine == TDbEngine::PostgreSQL && !MissingPostgreSQL().empty()) {
        std::printf("soak: %s\n", MissingPostgreSQL().c_str());
        return 1;
    }
    TPumpRig rig;
    if (const std::string why = rig.Build(engine); !why.empty()) {
        std::printf("soak: %s\n", why.c_str());
        return 1;
    }
    // The simulators' own record stays small: the process's figures are
    // the pump's and the transport's.
    for (auto &d : rig.Devices)
        d->SetMaxFrames(4096);
    constexpr int kPerSecond = 1000;
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26));
    const int64_t total = int64_t(kPerSecond) * 60 * minutes;
    std::atomic<int64_t> pushedCount{0};
    std::atomic<bool> stop{false};
    const auto start = TClock::now();
    std::thread pusher([&] {
        for (int64_t i = 0; i < total && !stop; ++i) {
            if (i % 10 == 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / kPerSecond));
            const int c = int(i % kControllers);
            rig.Controllers[size_t(c)]->PushCardPass(kPcIP, uint32_t(100000 + i), 0x0101, true, when,
                                                     kRetryMs, kMaxSends);
            pushedCount = i + 1;
        }
    });
    std::printf("soak: %d min at %d/s on %s\n", minutes, kPerSecond,
                engine == TDbEngine::SQLite ? "SQLite" : "PostgreSQL");
    std::printf("%6s %10s %10s %10s %8s %6s %8s %6s %8s %8s\n", "min", "pushed", "stored", "behind", "rss_kB",
                "fds", "threads", "queue", "tick_p99", "tick_max");
    std::fflush(stdout);
    std::vector<double> ticksMs;
    auto next = TClock::now();
    auto report = start + std::chrono::minutes(1);
    int reported = 0;
    const auto end = start + std::chrono::minutes(minutes) + std::chrono::seconds(30);
    while (TClock::now() < end) {
        next += std::chrono::milliseconds(kTickMs);
        ticksMs.push_back(TimedTick(*rig.Pump));
        std::this_thread::sleep_until(next);
        if (TClock::now() < report)
            continue;
        report += std::chrono::minutes(1);
        ++reported;
        const int stored = rig.Rows();
        std::printf("%6d %10lld %10d %10lld %8ld %6ld %8ld %6d %8.1f %8.1f\n", reported,
                    (long long)pushedCount.load(), stored, (long long)(pushedCount.load() - stored),
                    StatusValue("VmRSS"), Descriptors(), StatusValue("Threads"), rig.Pc->QueuedCmdCount(),
                    Percentile(ticksMs, 0.99), *std::max_element(ticksMs.begin(), ticksMs.end()));
        std::fflush(stdout);
        ticksMs.clear();
    }
    stop = true;
    pusher.join();
    const int rows = rig.Rows(), events = rig.Events();
    std::printf("soak: sent %lld, stored %d, lost %lld, stored twice %d, errors %d\n",
                (long long)pushedCount.load(), events, (long long)(pushedCount.load() - events),
                rows - events, rig.Errors);
    rig.Pc->Stop();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int soakMinutes = 0;
    TDbEngine soakEngine = TDbEngine::SQLite;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--soak", 6) == 0 && (argv[i][6] == 0 || argv[i][6] == '='))
            soakMinutes = argv[i][6] == '=' ? std::max(1, std::atoi(argv[i] + 7)) : 30;
        else if (std::strcmp(argv[i], "--soak-engine=postgresql") == 0)
            soakEngine = TDbEngine::PostgreSQL;
    }
    if (soakMinutes > 0)
        return Soak(soakMinutes, soakEngine);
    RegisterRuns();
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter("stored");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

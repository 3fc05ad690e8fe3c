// The access-control program's event pump against simulated controllers:
// card passes pushed at 1,000, 3,000 and 5,000 a second for 10 s by ten
// controllers (eventpumpbench.h), on SQLite and on a durable PostgreSQL
// cluster (fsync and synchronous commit on), its transport holding the
// passes as the program's does. Printed per run: events sent, stored,
// lost, stored twice, the datagrams the controllers sent, the stored rate
// (events stored a second from the first push to the last answer), the
// delay from an event's first sending to its answer (median) and the
// tick's duration (99th percentile and maximum). Targets: none lost and
// none twice at 3,000 a second, tick p99 at most 15 ms at 1,000 (10 ms is
// the budget), and a stored rate at 5,000 not below that at 3,000.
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
#include "eventpumpbench.h"
#include "nettest_support.h"
#include "pgcluster.h"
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
using PumpBench::kMaxSends;
using PumpBench::kRetryMs;
using PumpBench::kTickMs;
using PumpBench::Percentile;

constexpr int kControllers = 10;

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
        TTransferSettings settings;
        settings.HeldEvent = DWHeldEvent;
        Pc = std::make_unique<TUDPCmdTransfer>(TestPcSettings(settings));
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
    // The rows and the distinct events (device, card, pass time, passed)
    // among them, in one statement.
    std::pair<int, int> RowsAndEvents()
    {
        return PumpBench::RowsAndEvents(
            *Conn,
            QStringLiteral("SELECT (SELECT COUNT(*) FROM DW_PassRecord), (SELECT COUNT(*) FROM (SELECT "
                           "DISTINCT DeviceID, CardNo, PassTime, Passed FROM DW_PassRecord) e)"));
    }
};

// One tick of the pump as the window's timer runs it; its duration in ms.
double TimedTick(TDWEventPump &pump)
{
    const auto t0 = TClock::now();
    pump.Tick();
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

void PushedCardPasses(benchmark::State &state, bool postgres, int perSecond)
{
    const TDbEngine engine = postgres ? TDbEngine::PostgreSQL : TDbEngine::SQLite;
    if (SkipWithoutEngine(state, engine))
        return;
    TPumpRig rig;
    if (const std::string why = rig.Build(engine); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26));
    // An event: its controller in the high half, its id in the low.
    auto ctl = [&](uint64_t e) -> TSimAccessController & { return *rig.Controllers[size_t(e >> 16)]; };
    PumpBench::TRig run;
    run.Push = [&](int i) {
        const int c = i % kControllers;
        const uint16_t id = rig.Controllers[size_t(c)]->PushCardPass(kPcIP, uint32_t(100000 + i), 0x0101,
                                                                     true, when, kRetryMs, kMaxSends);
        return uint64_t(c) << 16 | id;
    };
    run.Answered = [&](uint64_t e) { return ctl(e).PushAnswered(uint16_t(e)); };
    run.Sends = [&](uint64_t e) { return ctl(e).PushSends(uint16_t(e)); };
    run.AnswerDelay = [&](uint64_t e) { return ctl(e).PushAnswerDelay(uint16_t(e)); };
    run.Tick = [&] { rig.Pump->Tick(); };
    run.StopPump = [&] { rig.Pump.reset(); };
    run.RowsAndEvents = [&] { return rig.RowsAndEvents(); };
    run.FromMemory = [&] {
        return rig.Pc->ResendsAnswered() + uint64_t(rig.Pump ? rig.Pump->RepeatsAnswered() : 0);
    };
    run.Held = [&] { return rig.Pc->ResendsHeld(); };
    PumpBench::Run(state, run, *rig.Conn, perSecond);
    state.counters["errors"] = rig.Errors;
    rig.Pc->Stop();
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
    rig.Pump.reset();  // what it handed on is stored first
    const auto [rows, events] = rig.RowsAndEvents();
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
    // The figures are those of a user's server.
    TPgCluster::SetDurable(true);
    PumpBench::Register("PushedCardPasses", PushedCardPasses);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter("stored");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PumpBench::PrintLines(reporter, "PushedCardPasses", "Keyloft");
    benchmark::Shutdown();
    return 0;
}

// The console's event pump against simulated devices: card passes from ten
// controllers and, one event in fifty, alarms from two door stations,
// pushed at 1,000, 3,000 and 5,000 a second for 10 s (eventpumpbench.h), on
// SQLite and on a durable PostgreSQL cluster (fsync and synchronous commit
// on). The pump runs without a window, as its tests drive it, with the
// console's transport and services. Printed per run: events sent, stored,
// lost, stored twice, the datagrams the devices sent, the stored rate, the
// delay from a pass's first sending to its answer (median) and the tick's
// duration (99th percentile and maximum). Targets: none lost and none
// twice at 1,000 a second with a tick p99 of at most 15 ms there; none
// lost at 3,000; at 5,000 a stored rate not below that at 3,000.
#include "access_controller.h"
#include "apptestenv.h"
#include "call_device.h"
#include "dbbench.h"
#include "eventpumpbench.h"
#include "myapplication.h"
#include "nettest_support.h"
#include "pgcluster.h"
#include "sysipconfig.h"
#include "udpcmd.h"
#include "udptransfer.h"
#include "wardruneventpump.h"
#include "wardrunoptions.h"
#include "wardrunschemas.h"
#include "wardrunstartup.h"
#include "wardrunwindowservices.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kControllers = 10;
constexpr int kStations = 2;
constexpr int kAlarmEvery = 50;

// What the pump shows, counted instead of shown.
class TCountingView : public IWardrunPumpView {
public:
    int Alarms = 0;
    bool DispatchTalkEvent(TUDPCmd &) override { return false; }
    bool DispatchTileEvent(TUDPCmd &, const QString &) override { return false; }
    void CallWindowNeeded() override {}
    void DispatchInComing(TUDPCmd &) override {}
    void DispatchTraceLine(const TUDPCmd &) override {}
    void DispatchTalkHSEvent(const THSBaseCmd &) override {}
    bool DispatchPadHSEvent(const THSBaseCmd &) override { return false; }
    bool PadOpen() const override { return false; }
    void OpenInputForm() override {}
    void ShowAlarm(const QString &) override {}
    void AddAlarm(std::unique_ptr<TAlarmItem>) override { ++Alarms; }
    void RecordMissCall(TWardrunCallItem &) override {}
    void OnAlarmTipShown(const QString &) override {}
    void ShowHandsetState(bool) override {}
    void MessageReported() override {}
    bool Closing() const override { return false; }
};

void PushedEvents(benchmark::State &state, bool postgres, int perSecond)
{
    const TDbEngine engine = postgres ? TDbEngine::PostgreSQL : TDbEngine::SQLite;
    if (SkipWithoutEngine(state, engine))
        return;
    FreshBenchApplication();
    const TTestDatabase db = NewWardrunDatabase(engine);
    TMyApplication app;
    if (!app.ConnectDB(db.Server, db.Database)) {
        state.SkipWithError("no connection to the test database");
        return;
    }
    SetMasterKey(1);
    SetSysIP(kPcIP);
    TWardrunWindowServicesScope fresh;
    TWardrunServices services(app, TestPcSettings());
    TUDPCmdTransfer &transfer = UDPCmdTransfer();
    if (!transfer.Start()) {
        state.SkipWithError(transfer.LastError().toUtf8().constData());
        return;
    }
    // No popup and no ring: the pump's work, not the tip window's.
    TWardrunOptionValues &o = WardrunOptions();
    o.AlarmTip_DefendAtHome = o.AlarmTip_DefendOutHome = false;
    TMyADOConnection &conn = app.MainDB;
    std::vector<std::unique_ptr<TSimDevice>> devices;
    std::vector<std::unique_ptr<TSimAccessController>> controllers;
    std::vector<std::unique_ptr<TSimCallDevice>> stations;
    for (int i = 0; i < kControllers; ++i) {
        devices.push_back(StartSimDevice(transfer, 100 + 5 * i));
        if (!devices.back()) {
            state.SkipWithError("no free simulated device address");
            return;
        }
        controllers.push_back(std::make_unique<TSimAccessController>(*devices.back()));
        conn.ExecSQL(
            "INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES (?, ?, ?, 0, '0')",
            {QStringLiteral("DEV%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("Gate %1").arg(i),
             devices.back()->IP()});
    }
    for (int i = 0; i < kStations; ++i) {
        devices.push_back(StartSimDevice(transfer, 60 + 5 * i));
        if (!devices.back()) {
            state.SkipWithError("no free simulated device address");
            return;
        }
        TSimCallDevice::TConfig cfg = TSimCallDevice::DoorStation(kPcIP, 1 + i);
        cfg.RetryMs = PumpBench::kRetryMs;
        cfg.MaxSends = PumpBench::kMaxSends;
        stations.push_back(std::make_unique<TSimCallDevice>(*devices.back(), cfg));
        conn.ExecSQL(
            "INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr) "
            "VALUES (?, ?, ?, '0000000005', 0, 1, ?)",
            {QStringLiteral("DS%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("Door %1").arg(i),
             devices.back()->IP(), QStringLiteral("%1").arg(0xD0 + i, 2, 16).toUpper().repeated(2)});
    }
    TCountingView view;
    auto pump = std::make_unique<TWardrunEventPump>(view);
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26));
    // An event: its device's kind and index in the high half, its id in the low.
    constexpr uint64_t kStation = 1u << 31;
    auto id = [](uint64_t e) { return uint16_t(e); };
    auto index = [](uint64_t e) { return size_t((e >> 16) & 0x7FFF); };
    PumpBench::TRig run;
    run.Push = [&](int i) -> uint64_t {
        if (i % kAlarmEvery == kAlarmEvery - 1) {
            // The stations take turns, and a station's alarms alternate
            // between two codes: two alarms of one station that arrive
            // back to back are no repeat of each other.
            const int a = i / kAlarmEvery, s = a % kStations;
            const auto code = uint8_t(3 + (a / kStations + s) % 2);
            return kStation | uint64_t(s) << 16 | stations[size_t(s)]->RaiseAlarm(code);
        }
        const int c = i % kControllers;
        return uint64_t(c) << 16 | controllers[size_t(c)]->PushCardPass(kPcIP, uint32_t(100000 + i), 0x0101,
                                                                        true, when, PumpBench::kRetryMs,
                                                                        PumpBench::kMaxSends);
    };
    run.Answered = [&](uint64_t e) {
        return e & kStation ? stations[index(e)]->Answered(id(e))
                            : controllers[index(e)]->PushAnswered(id(e));
    };
    run.Sends = [&](uint64_t e) {
        return e & kStation ? stations[index(e)]->Sends(id(e)) : controllers[index(e)]->PushSends(id(e));
    };
    run.AnswerDelay = [&](uint64_t e) -> std::optional<std::chrono::microseconds> {
        if (e & kStation)
            return std::nullopt;
        return controllers[index(e)]->PushAnswerDelay(id(e));
    };
    run.Tick = [&] { pump->Tick(); };
    run.StopPump = [&] { pump->StopStore(); };
    run.RowsAndEvents = [&] {
        return PumpBench::RowsAndEvents(
            conn, QStringLiteral(
                      "SELECT (SELECT COUNT(*) FROM DW_PassRecord) + (SELECT COUNT(*) FROM Wardrun_Alarm), "
                      "(SELECT COUNT(*) FROM (SELECT DISTINCT DeviceID, CardNo, PassTime, Passed FROM "
                      "DW_PassRecord) p) + (SELECT COUNT(*) FROM (SELECT DISTINCT IP, CmdID FROM "
                      "Wardrun_Alarm) a)"));
    };
    run.FromMemory = [&] { return transfer.ResendsAnswered(); };
    run.Held = [&] { return transfer.ResendsHeld(); };
    PumpBench::Run(state, run, conn, perSecond);
    state.counters["shown"] = view.Alarms;
    pump.reset();
    stations.clear();
    controllers.clear();
    devices.clear();
    transfer.Stop();
}

}  // namespace

int main(int argc, char **argv)
{
    // The figures are those of a user's server.
    TPgCluster::SetDurable(true);
    PumpBench::Register("PushedEvents", PushedEvents);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter("stored");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PumpBench::PrintLines(reporter, "PushedEvents", "Wardrun");
    benchmark::Shutdown();
    return 0;
}

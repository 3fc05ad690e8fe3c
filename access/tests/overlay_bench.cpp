// Cards per second of a 10,000-card overlay download to one simulated
// controller through the batch sender at its real pace (the dialog's tick
// schedule, one tick per 20 ms). One frame per tick is the floor: the time
// is printed with its ratio to frames x 20 ms (target at most 1.03).
//
// The end of a 20,000-card overlay from the database, on both engines: the
// frames built from the controller's authorisations go out, then what the
// controller confirmed is marked and the download state brought up to
// date. The time until that end is printed with its ratio to the frames'
// own time (target at most 1.2).
#include "access_controller.h"
#include "benchratio.h"
#include "dbbench.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwcmdsender.h"
#include "dwschema.h"
#include "nettest_support.h"
#include "udpcmdbatch.h"
#include "udptransfer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

// Measures how fast card lists reach a simulated door controller, with the loop's wall time spent
// mostly in sleeps between sender ticks. Both benchmarks start a UDP transfer object, attach a
// simulated controller to it, build a command list, tick a batch sender until it stops running,
// then compare the controller's card count with the number sent. The first makes its cards in
// memory, while the second reads them from a seeded database and also times the database updates
// that follow the last frame. Each leaves its times in named counters, which PrintRatios looks up
// by benchmark name and counter name.
static void BM_OverlayDownload10000(benchmark::State &state)
{
    RegisterDWParses();
    TUDPCmdTransfer pc(TestPcSettings());
    if (!pc.Start()) {
        state.SkipWithError(pc.LastError().toStdString().c_str());
        return;
    }
    std::unique_ptr<TSimDevice> dev = StartSimDevice(pc, 200);
    if (!dev) {
        state.SkipWithError("no free simulated device address");
        return;
    }
    // Holds on to the device it is given, so it is declared after dev and destroyed before it.
    TSimAccessController ctl(*dev);
    QStringList cards;
    // Card numbers are distinct and padded to eight digits, with the suffix alternating: i = 0
    // gives 00100000=9903 and i = 1 gives 00100001=0101.
    for (int i = 0; i < 10000; ++i)
        cards
            << QStringLiteral("%1=%2").arg(100000 + i, 8, 10, QLatin1Char('0')).arg(i % 2 ? "0101" : "9903");
    TDWCmdSender sender(&pc);
    int64_t total = 0;
    double seconds = 0;
    // Kept outside the loop because the bound is worked out from it after the run.
    size_t frames = 0;
    for (auto _ : state) {
        // Frames of 36 counting up from 1, as the database-driven overlay builds them.
        TDWCmdList cmds;
        // The last frame is shorter, as mid() stops at the end of the list: with 36 cards a frame,
        // 10000 cards make 278 frames, the last holding 28.
        for (int at = 0, frame = 1; at < cards.size(); at += DW_MaxCardsPerFrame, ++frame)
            cmds.push_back(sender.GetDownloadCardCmd(dev->IP(), "0", frame, DW_DownloadType_Overlay,
                                                     cards.mid(at, DW_MaxCardsPerFrame)));
        frames = cmds.size();
        // The frames are already built here, so the seconds counter covers only the sending.
        const auto start = std::chrono::steady_clock::now();
        TUDPCmdBatchSender batch(pc);
        batch.Start(CmdPointers(cmds), false);
        while (batch.TickWhenDue() == TUDPCmdBatchSender::brRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(batch.MsToNextTick()));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A finished batch is not enough: the controller must also hold all 10000 distinct cards.
        if (batch.Result() != TUDPCmdBatchSender::brAllFinished || ctl.State().Cards.size() != 10000u) {
            state.SkipWithError("overlay download did not complete");
            break;
        }
        total += 10000;
    }
    state.counters["cards_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["seconds"] = seconds / double(state.iterations());
    // For 278 frames at 20 ms a tick this is 5.56 seconds.
    state.counters["bound_s"] = double(frames) * TUDPCmdBatchSender::kTickMs / 1000.0;
    pc.Stop();
}
// Wall time is needed for the rate, since the loop mostly sleeps and CPU time would make it far
// too high.
BENCHMARK(BM_OverlayDownload10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OverlayEnd20000(benchmark::State &state)
{
    constexpr int kCards = 20000;
    const auto engine = TDbEngine(state.range(0));
    if (SkipWithoutEngine(state, engine))
        return;
    RegisterDWParses();
    TUDPCmdTransfer pc(TestPcSettings());
    if (!pc.Start()) {
        state.SkipWithError(pc.LastError().toStdString().c_str());
        return;
    }
    std::unique_ptr<TSimDevice> dev = StartSimDevice(pc, 200);
    if (!dev) {
        state.SkipWithError("no free simulated device address");
        return;
    }
    TSimAccessController ctl(*dev);
    // Filled with both schemas before the test database is created from it.
    TSchemaRegistry registry;
    RegisterFrameworkSchema(registry);
    RegisterDWSchema(registry);
    SetMasterKey(1);
    auto conn = NewTestDatabase(engine, &registry).Connect();
    const QString deviceID = QStringLiteral("DEV0000001");
    conn->ExecSQL(
        "INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES (?, 'Gate', ?, 0, '0')",
        {deviceID, dev->IP()});
    {
        // One transaction spans all 40000 inserts, and the block closes it and both prepared
        // queries before the download begins.
        TDbTransaction trans(*conn);
        QSqlQuery card = conn->Prepare(QStringLiteral("INSERT INTO DW_Card (CardID, CardNo, CardType, "
                                                      "RoomNo, Downloaded) VALUES (?, ?, 'User', ?, 1)"));
        QSqlQuery pass = conn->Prepare(
            QStringLiteral("INSERT INTO DW_CardPass (DetailID, CardID, CardNo, DeviceID, CardType, RoomNo, "
                           "Downloaded) VALUES (?, ?, ?, ?, 'User', ?, 1)"));
        for (int i = 0; i < kCards; ++i) {
            const QString id = QStringLiteral("C%1").arg(i, 9, 10, QLatin1Char('0'));
            const QString no = QStringLiteral("%1").arg(100000 + i, 8, 10, QLatin1Char('0'));
            // Rooms repeat after 7000, so i = 0, 7000 and 14000 all fall in room 0001; rooms 0001
            // to 6000 get three cards and the rest two.
            const QString room = QStringLiteral("%1").arg(1 + i % 7000, 4, 10, QLatin1Char('0'));
            conn->RunPrepared(card, {id, no, room});
            conn->RunPrepared(
                pass, {QStringLiteral("P%1").arg(i, 9, 10, QLatin1Char('0')), id, no, deviceID, room});
        }
        trans.Commit();
    }
    TDW_BizObject biz(conn.get());
    TDWCmdSender sender(&pc, &biz);
    double frames = 0, end = 0;
    size_t frameCount = 0;
    for (auto _ : state) {
        // As the overlay does before its frames: the list, and the
        // controller's cards marked cleared.
        TDWCmdList cmds = sender.GetDownloadAllCardCmdList(deviceID, dev->IP(), "0");
        biz.MarkDeviceCardClear(deviceID);
        frameCount = cmds.size();
        // Building the list and clearing the marks come before this point, so they count in
        // neither frames_s nor end_s, though they do lower cards_per_s.
        const auto start = std::chrono::steady_clock::now();
        TUDPCmdBatchSender batch(pc);
        batch.Start(CmdPointers(cmds), false);
        while (batch.TickWhenDue() == TUDPCmdBatchSender::brRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(batch.MsToNextTick()));
        const auto sent = std::chrono::steady_clock::now();
        // Takes the same command list the batch was started with, so it must run after the batch
        // has ended and while cmds still exists.
        sender.UpdateCardDownLoad(cmds);
        biz.UpdateCardDownLoadState(deviceID);
        biz.UpdateDeviceCardDownLoadState(deviceID);
        const auto done = std::chrono::steady_clock::now();
        frames += std::chrono::duration<double>(sent - start).count();
        end += std::chrono::duration<double>(done - start).count();
        // Counted after the clock is read, which keeps this query out of the end time.
        const int marked =
            conn->SQLValue(QStringLiteral("SELECT COUNT(*) FROM DW_Card WHERE Downloaded = 1"), 0).toInt();
        // The sender, the controller and the database must all agree on the full 20000 cards, or
        // the times are reported as an error.
        if (batch.Result() != TUDPCmdBatchSender::brAllFinished ||
            ctl.State().Cards.size() != size_t(kCards) || marked != kCards) {
            state.SkipWithError("overlay download did not complete");
            break;
        }
    }
    state.counters["cards_per_s"] =
        benchmark::Counter(double(kCards) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["end_s"] = end / double(state.iterations());
    state.counters["frames_s"] = frames / double(state.iterations());
    state.counters["frames"] = double(frameCount);
    pc.Stop();
}
// The engine number becomes part of the benchmark's name, which gives each engine its own result
// to look up.
BENCHMARK(BM_OverlayEnd20000)
    ->Arg(int(TDbEngine::SQLite))
    ->Arg(int(TDbEngine::PostgreSQL))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The names must match the registrations exactly, including the suffixes that Iterations(1) and
// UseRealTime() add; a change there needs the same change here.
void PrintRatios(const TRatioReporter &r)
{
    r.PrintBound("Overlay download of 10000 cards", "BM_OverlayDownload10000/iterations:1/real_time",
                 "seconds", "bound_s", "frames x 20 ms", 1.03);
    r.PrintBound("End of a 20000-card overlay on SQLite",
                 "BM_OverlayEnd20000/" + std::to_string(int(TDbEngine::SQLite)) + "/iterations:1/real_time",
                 "end_s", "frames_s", "the frames' time", 1.2);
    r.PrintBound("End of a 20000-card overlay on PostgreSQL",
                 "BM_OverlayEnd20000/" + std::to_string(int(TDbEngine::PostgreSQL)) +
                     "/iterations:1/real_time",
                 "end_s", "frames_s", "the frames' time", 1.2);
}

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("cards_per_s", PrintRatios)

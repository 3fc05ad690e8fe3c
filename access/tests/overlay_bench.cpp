// Cards per second of a 10,000-card overlay download to one simulated
// controller through the batch sender at its real pace (the dialog's tick
// schedule, one tick per 20 ms). One frame per tick is the floor: the time
// is printed with its ratio to frames x 20 ms (target at most 1.03).
#include "access_controller.h"
#include "benchratio.h"
#include "dwcmdsender.h"
#include "nettest_support.h"
#include "udpcmdbatch.h"
#include "udptransfer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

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
    TSimAccessController ctl(*dev);
    QStringList cards;
    for (int i = 0; i < 10000; ++i)
        cards
            << QStringLiteral("%1=%2").arg(100000 + i, 8, 10, QLatin1Char('0')).arg(i % 2 ? "0101" : "9903");
    TDWCmdSender sender(&pc);
    int64_t total = 0;
    double seconds = 0;
    size_t frames = 0;
    for (auto _ : state) {
        // Frames of 36 counting up from 1, as the database-driven overlay builds them.
        TDWCmdList cmds;
        for (int at = 0, frame = 1; at < cards.size(); at += DW_MaxCardsPerFrame, ++frame)
            cmds.push_back(sender.GetDownloadCardCmd(dev->IP(), "0", frame, DW_DownloadType_Overlay,
                                                     cards.mid(at, DW_MaxCardsPerFrame)));
        frames = cmds.size();
        const auto start = std::chrono::steady_clock::now();
        TUDPCmdBatchSender batch(pc);
        batch.Start(CmdPointers(cmds), false);
        while (batch.TickWhenDue() == TUDPCmdBatchSender::brRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(batch.MsToNextTick()));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (batch.Result() != TUDPCmdBatchSender::brAllFinished || ctl.State().Cards.size() != 10000u) {
            state.SkipWithError("overlay download did not complete");
            break;
        }
        total += 10000;
    }
    state.counters["cards_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["seconds"] = seconds / double(state.iterations());
    state.counters["bound_s"] = double(frames) * TUDPCmdBatchSender::kTickMs / 1000.0;
    pc.Stop();
}
BENCHMARK(BM_OverlayDownload10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const TRatioReporter &r)
{
    r.PrintBound("Overlay download of 10000 cards", "BM_OverlayDownload10000/iterations:1/real_time",
                 "seconds", "bound_s", "frames x 20 ms", 1.03);
}

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("cards_per_s", PrintRatios)

// Blocking-send round trips per second against a simulated device on loopback.
#include "nettest_support.h"

#include <benchmark/benchmark.h>

namespace {

void BM_BlockingSendRoundTrip(benchmark::State &state)
{
    TUDPCmdTransfer pc(TestPcSettings());
    if (!pc.Start()) {
        state.SkipWithError(pc.LastError().toStdString().c_str());
        return;
    }
    std::unique_ptr<TSimDevice> dev = StartSimDevice(pc, 150);
    if (!dev) {
        state.SkipWithError("no free simulated device address");
        return;
    }
    int64_t failed = 0;
    for (auto _ : state) {
        TUDPCmd cmd;
        cmd.FCmdCode = 0x20;
        cmd.FSubCode = 0x01;
        cmd.FCmdID = uint16_t(GetNextCmdID());
        cmd.FCmdData = ByteString("\x01\xC0\xC0\xFF", 4);
        cmd.FWantReturn = true;
        if (!pc.SendCmd(&cmd, dev->IP()))
            ++failed;
        while (pc.PickCmd()) {
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = double(failed);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockingSendRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

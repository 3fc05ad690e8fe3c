// Blocking-send round trips per second against a simulated device on loopback.
#include "devsim.h"
#include "udptransfer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_BlockingSendRoundTrip(benchmark::State &state)
{
    TTransferSettings s;
    s.BindIP = "127.0.0.241";
    s.CommandPort = s.OnlinePort = s.ConfigPort = 0;
    TUDPCmdTransfer pc(s);
    if (!pc.Start()) {
        state.SkipWithError(pc.LastError().toStdString().c_str());
        return;
    }
    std::unique_ptr<TSimDevice> dev;
    for (int n = 150; n < 240 && !dev; ++n) {
        TSimDevice::TConfig cfg;
        cfg.IP = QStringLiteral("127.0.0.%1").arg(n);
        cfg.PcCommandPort = pc.Settings().CommandPort;
        cfg.PcOnlinePort = pc.Settings().OnlinePort;
        dev = std::make_unique<TSimDevice>(cfg);
        if (!dev->Start())
            dev.reset();
    }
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

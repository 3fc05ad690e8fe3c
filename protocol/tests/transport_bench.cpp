// Blocking-send round trips per second against a simulated device on
// loopback, and the rate of a raw UDP ping-pong in the same run: a
// single-threaded client and a peer thread that echoes at once, plain
// blocking sockets, the floor of any round trip with another party. The two
// are measured in 30 alternating rounds of 50 ms each; the median rates and
// the median of the rounds' ratios are printed at the end (target: at least
// a third).
#include "benchratio.h"
#include "nettest_support.h"
#include "udpio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace {

// The echoing peer of the raw ping-pong.
class TEchoPeer {
public:
    TEchoPeer() : FSocket(BindUdp(INADDR_LOOPBACK, 0)), FPort(FSocket ? BoundUdpPort(FSocket.Get()) : 0)
    {
        if (FSocket)
            FThread = std::thread([this] { Run(); });
    }
    ~TEchoPeer()
    {
        if (!FThread.joinable())
            return;
        const TFd fd = BindUdp(INADDR_LOOPBACK, 0);
        SendUdp(fd.Get(), INADDR_LOOPBACK, FPort, "", 0);  // the empty datagram ends it
        FThread.join();
    }
    uint16_t Port() const { return FPort; }

private:
    void Run()
    {
        char buffer[64];
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(FSocket.Get(), buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0)
                return;
            ::sendto(FSocket.Get(), buffer, size_t(n), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }
    TFd FSocket;
    uint16_t FPort;
    std::thread FThread;
};

constexpr int kRounds = 30;
constexpr std::chrono::milliseconds kRoundLength(50);

// Both loops in one run, in short alternating rounds: measured one after
// the other, a change of load between them moved their ratio far more than
// either speed did.
void BM_BlockingSendAgainstRawPingPong(benchmark::State &state)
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
    // Nothing here reads the device's record of frames; grown without a
    // bound, its reallocations would be timed with the device.
    dev->SetMaxFrames(1024);
    TEchoPeer echo;
    TFd client = BindUdp(INADDR_LOOPBACK, 0);
    if (!echo.Port() || !client) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    int64_t failed = 0;
    auto blockingSend = [&] {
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
    };
    char datagram[24] = {1}, buffer[64];
    auto rawPingPong = [&] {
        SendUdp(client.Get(), INADDR_LOOPBACK, echo.Port(), datagram, sizeof datagram);
        ::recv(client.Get(), buffer, sizeof buffer, 0);
    };
    for (auto _ : state)
        SetRoundsCounters(state, RunAlternatingRounds(blockingSend, rawPingPong, kRounds, kRoundLength));
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_BlockingSendAgainstRawPingPong)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void PrintRatios(const TRatioReporter &r)
{
    r.PrintRounds("Transport", "BM_BlockingSendAgainstRawPingPong/iterations:1/real_time", "blocking send",
                  "raw UDP ping-pong", "round trips/s", 1.0 / 3);
}

}  // namespace

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("a_per_s", PrintRatios)

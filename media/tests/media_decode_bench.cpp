// Decode-to-sink frame rate of 13 channels fed at 25 frames per second each.
// MEDIAWEAVE_VIDEO_SINK picks the sink (appsink by default: counted at the
// frame tap).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "media_test_util.h"
#include "mediaweave.h"

namespace {
std::atomic<long> gFrames{0};
void Count(void *, int32_t, const MwVideoFrame *)
{
    ++gFrames;
}

void BM_ThirteenChannels(benchmark::State &state)
{
    setenv("MEDIAWEAVE_VIDEO_SINK", "appsink", 0);
    SetBindAddress(mwtest::kPc);
    InitDll(mwtest::VideoPort(), mwtest::AudioPort(), 0, 0, 720, 576, 8, 8, 2, 2);
    SetVideoFrameTap(&Count, nullptr);
    const auto &clip = mwtest::LoadClip("main");
    MwRect rect{0, 0, 352, 288};
    std::vector<std::unique_ptr<mwtest::LoopStreamer>> devices;
    for (uint32_t i = 0; i < 13; ++i) {
        const std::string addr = "127.0.0." + std::to_string(10 + i);
        OpenChannel(i, addr.c_str(), 1, 0, 0, 0, 0, &rect, 0, 0);
        StartChannelVideo(i);
        devices.push_back(
            std::make_unique<mwtest::LoopStreamer>(addr, mwtest::kPc, mwtest::VideoPort(), clip, 40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto _ : state) {
        const long before = gFrames;
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["fps_total"] = double(gFrames - before) / secs;
        state.counters["fps_per_channel"] = double(gFrames - before) / secs / 13.0;
    }
    devices.clear();
    UnInitDll();
    SetVideoFrameTap(nullptr, nullptr);
}
BENCHMARK(BM_ThirteenChannels)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();

// What 13 channels of 25 fps D1 video cost: decoded and cropped into the
// test sink (appsink, counted at the frame tap), against 13 single-threaded
// ffmpeg decodes of the same streams, both measured in this run as CPU time
// per decoded frame (each the median of three measurements); the target is a
// ratio of at most 1.05. The reference decoders get the streams as the
// channels do, a frame every 40 ms each (through a pipe): a decoder woken for
// each frame of a live stream costs nearly twice what one decoding a file
// back to back costs, so that figure is printed too, for information. Also how soon a channel started on a
// running stream shows its first picture: at most one GOP (10 frames,
// 400 ms) plus 200 ms.
//
// The devices stream from a child process, so that only the library's work
// is counted. MEDIAWEAVE_VIDEO_SINK picks another sink.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_test_util.h"
#include "mediaweave.h"

namespace {
constexpr int kChannels = 13;
constexpr int kGopMs = 10 * 40;  // the clip's key frame every tenth frame
constexpr int kRuns = 3;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Lowest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
double Highest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

using Clock = std::chrono::steady_clock;

std::atomic<long> gFrames{0};
std::array<std::atomic<int64_t>, kChannels> gFirstFrameNs{};
void Count(void *, int32_t channel, const MwVideoFrame *)
{
    ++gFrames;
    if (channel >= 0 && channel < kChannels) {
        int64_t none = 0;
        gFirstFrameNs[size_t(channel)].compare_exchange_strong(
            none,
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    }
}

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string DeviceAddress(int i)
{
    return "127.0.0." + std::to_string(10 + i);
}

// The 13 devices, streaming the clip in a loop from a child process.
pid_t StartDevices(uint16_t port)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const auto &clip = mwtest::LoadClip("main");
    std::vector<std::unique_ptr<mwtest::LoopStreamer>> devices;
    for (int i = 0; i < kChannels; ++i)
        devices.push_back(
            std::make_unique<mwtest::LoopStreamer>(DeviceAddress(i), mwtest::kPc, port, clip, 40));
    pause();
    _exit(0);
}

// CPU seconds of 13 concurrent single-threaded ffmpeg decodes of the clip,
// looped to `loops` passes: fed a frame every 40 ms when paced, else read
// from the file as fast as they go. Negative when one failed.
double FfmpegCpu(int loops, bool paced)
{
    const std::string clip = mediaclips::ClipDir() + "/main.m4v";
    const auto &frames = mwtest::LoadClip("main").frames;
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    std::vector<pid_t> pids;
    std::vector<int> inputs;
    for (int i = 0; i < kChannels; ++i) {
        int pipeFds[2] = {-1, -1};
        if (paced && pipe(pipeFds) != 0)
            break;
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string loopArg = std::to_string(loops - 1);
            if (paced) {
                dup2(pipeFds[0], STDIN_FILENO);
                close(pipeFds[0]);
                close(pipeFds[1]);
                for (int fd : inputs)
                    close(fd);
                execlp("ffmpeg", "ffmpeg", "-v", "quiet", "-threads", "1", "-f", "m4v", "-i", "pipe:0", "-f",
                       "null", "-", static_cast<char *>(nullptr));
            } else {
                execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "quiet", "-threads", "1", "-stream_loop",
                       loopArg.c_str(), "-i", clip.c_str(), "-f", "null", "-", static_cast<char *>(nullptr));
            }
            _exit(127);
        }
        if (paced) {
            close(pipeFds[0]);
            if (pid > 0)
                inputs.push_back(pipeFds[1]);
            else
                close(pipeFds[1]);
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    bool ok = int(pids.size()) == kChannels;
    if (paced) {
        // Each frame to every decoder at once, as 13 devices streaming the
        // clip in step would send it.
        const auto t0 = Clock::now();
        long n = 0;
        for (int pass = 0; ok && pass < loops; ++pass)
            for (const auto &frame : frames) {
                for (int fd : inputs) {
                    size_t done = 0;
                    while (ok && done < frame.data.size()) {
                        const ssize_t w = write(fd, frame.data.data() + done, frame.data.size() - done);
                        ok = w > 0;
                        done += ok ? size_t(w) : 0;
                    }
                }
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(40 * ++n));
            }
        for (int fd : inputs)
            close(fd);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok ? CpuSeconds(RUSAGE_CHILDREN) - before : -1;
}

// CPU seconds per decoded frame of those decodes, without ffmpeg's start-up:
// the difference of a long and a short run.
double FfmpegCpuPerFrame(int clipFrames, bool paced)
{
    constexpr int kShort = 1, kLong = 4;
    const double shortRun = FfmpegCpu(kShort, paced), longRun = FfmpegCpu(kLong, paced);
    if (shortRun < 0 || longRun < 0)
        return -1;
    return (longRun - shortRun) / double(kChannels * (kLong - kShort) * clipFrames);
}

void BM_ThirteenChannelsAgainstFfmpeg(benchmark::State &state)
{
    setenv("MEDIAWEAVE_VIDEO_SINK", "appsink", 0);
    signal(SIGPIPE, SIG_IGN);  // a reference decoder that fails is reported, not fatal
    const uint16_t videoPort = mwtest::VideoPort(), audioPort = mwtest::AudioPort();
    const int clipFrames = int(mwtest::LoadClip("main").frames.size());
    pid_t devices = StartDevices(videoPort);
    auto stopDevices = [&devices] {
        if (devices <= 0)
            return;
        kill(devices, SIGTERM);
        waitpid(devices, nullptr, 0);
        devices = 0;
    };

    SetBindAddress(mwtest::kPc);
    InitDll(videoPort, audioPort, 0, 0, 720, 576, 8, 8, 2, 2);
    SetVideoFrameTap(&Count, nullptr);
    MwRect rect{0, 0, 352, 288};
    for (int i = 0; i < kChannels; ++i)
        OpenChannel(uint32_t(i), DeviceAddress(i).c_str(), 1, 0, 0, 0, 0, &rect, 0, 0);
    // The streams run before the channels start: each joins mid-GOP.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::array<int64_t, kChannels> startNs{};
    for (int i = 0; i < kChannels; ++i) {
        gFirstFrameNs[size_t(i)] = 0;
        startNs[size_t(i)] =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        StartChannelVideo(uint32_t(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(37));  // spread over the GOP
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));

    for (auto _ : state) {
        // Both figures are medians of three measurements: one measurement of
        // either side can be a fifth off on a busy machine.
        std::vector<double> oursRuns, ffmpegRuns;
        double fps = 0;
        for (int run = 0; run < kRuns; ++run) {
            const long framesBefore = gFrames;
            const double cpuBefore = CpuSeconds(RUSAGE_SELF);
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(8));
            const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
            const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
            const long frames = gFrames - framesBefore;
            oursRuns.push_back(frames > 0 ? cpu / double(frames) : 0);
            fps = double(frames) / secs / kChannels;
        }
        // The reference alone on the machine, as ours was.
        for (int i = 0; i < kChannels; ++i)
            StopChannelVideo(uint32_t(i));
        stopDevices();
        for (int run = 0; run < kRuns; ++run)
            ffmpegRuns.push_back(FfmpegCpuPerFrame(clipFrames, true));
        const double ours = Median(oursRuns), ffmpeg = Lowest(ffmpegRuns) < 0 ? -1 : Median(ffmpegRuns);
        const double ffmpegFile = FfmpegCpuPerFrame(clipFrames, false);
        double firstMax = 0, firstSum = 0;
        int firstSeen = 0;
        for (int i = 0; i < kChannels; ++i) {
            const int64_t at = gFirstFrameNs[size_t(i)];
            if (at == 0)
                continue;
            const double ms = double(at - startNs[size_t(i)]) / 1e6;
            firstMax = std::max(firstMax, ms);
            firstSum += ms;
            ++firstSeen;
        }
        state.counters["fps_per_channel"] = fps;
        state.counters["cpu_us_per_frame"] = ours * 1e6;
        state.counters["ffmpeg_cpu_us_per_frame"] = ffmpeg * 1e6;
        state.counters["cpu_ratio"] = ffmpeg > 0 ? ours / ffmpeg : 0;
        state.counters["ffmpeg_file_cpu_us_per_frame"] = ffmpegFile * 1e6;
        state.counters["first_picture_max_ms"] = firstMax;
        std::printf("13 channels: %.1f fps each, %.0f us CPU a frame (%.0f to %.0f); "
                    "13 ffmpeg decodes fed at 25 fps: %.0f us a frame (%.0f to %.0f); ratio %.3f "
                    "(target <= 1.05)\n"
                    "13 ffmpeg decodes of the file back to back: %.0f us a frame; ratio %.3f\n"
                    "first picture: max %.0f ms, mean %.0f ms over %d channels (target <= %d ms)\n",
                    fps, ours * 1e6, Lowest(oursRuns) * 1e6, Highest(oursRuns) * 1e6, ffmpeg * 1e6,
                    Lowest(ffmpegRuns) * 1e6, Highest(ffmpegRuns) * 1e6, ffmpeg > 0 ? ours / ffmpeg : 0,
                    ffmpegFile * 1e6, ffmpegFile > 0 ? ours / ffmpegFile : 0, firstMax,
                    firstSeen ? firstSum / firstSeen : 0, firstSeen, kGopMs + 200);
    }
    stopDevices();
    UnInitDll();
    SetVideoFrameTap(nullptr, nullptr);
}
BENCHMARK(BM_ThirteenChannelsAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();

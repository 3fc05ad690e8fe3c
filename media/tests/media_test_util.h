// Shared pieces of the media tests: ports, the clips, a paced streamer, and
// a private X server.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mediaclips.h"
#include "waituntil.h"

namespace mwtest {

// The PC under test and the simulated devices (all loopback).
inline const char *kPc = "127.0.0.241";
inline const char *kDoor = "127.0.0.2";
inline const char *kOtherDevice = "127.0.0.3";
inline const char *kCamera = "127.0.0.4";
inline const char *kRelayPeer = "127.0.0.5";

// Every test binary takes its own pair of ports from its pid, so that runs
// do not meet even outside CTest's resource lock.
inline uint16_t VideoPort()
{
    return uint16_t(30000 + (getpid() % 8000) * 2);
}
inline uint16_t AudioPort()
{
    return uint16_t(VideoPort() + 1);
}

struct Clip {
    std::vector<mediaclips::Frame> frames;
    mediaclips::YuvClip yuv;
};
inline const Clip &LoadClip(const std::string &name)
{
    // A map: references handed out stay valid as clips are added.
    static std::map<std::string, Clip> cache;
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    Clip clip;
    clip.frames = mediaclips::SplitM4v(mediaclips::ReadFile(mediaclips::ClipDir() + "/" + name + ".m4v"));
    clip.yuv = mediaclips::ReadYuv(mediaclips::ClipDir() + "/" + name + ".yuv", 720, 576);
    return cache.emplace(name, std::move(clip)).first->second;
}

// How a stream is spoiled on the way.
struct Plan {
    std::set<int> loseOneFragmentOf;  // frame numbers
    int shuffleWindow = 0;            // datagrams mixed within this window
    int duplicateEvery = 0;           // every n-th datagram sent twice (0: none)
    int lateDuplicateEvery = 0;       // every n-th frame's first fragment resent two frames later
    unsigned seed = 7;
};

// Datagrams of frames [first, last) in the order they will be sent, frame k
// with sequence seqBase + k; each entry also says after which frame it goes.
struct Schedule {
    std::vector<mediaclips::Bytes> datagrams;
    std::vector<int> frameOf;
};

inline Schedule BuildSchedule(const Clip &clip, int first, int last, uint16_t seqBase, const Plan &plan)
{
    Schedule s;
    std::mt19937 rng(plan.seed);
    std::vector<std::pair<int, mediaclips::Bytes>> late;
    for (int k = first; k < last; ++k) {
        auto frags = mediaclips::Packetise(clip.frames[size_t(k) % clip.frames.size()], uint16_t(seqBase + k),
                                           uint32_t(k * 40));
        if (plan.loseOneFragmentOf.count(k) && !frags.empty())
            frags.erase(frags.begin() + long(frags.size() / 2));
        if (plan.lateDuplicateEvery > 0 && k % plan.lateDuplicateEvery == 0 && !frags.empty())
            late.emplace_back(k + 2, frags.front());
        for (auto &f : frags) {
            s.datagrams.push_back(f);
            s.frameOf.push_back(k);
            if (plan.duplicateEvery > 0 && s.datagrams.size() % size_t(plan.duplicateEvery) == 0) {
                s.datagrams.push_back(f);
                s.frameOf.push_back(k);
            }
        }
        for (auto it = late.begin(); it != late.end();) {
            if (it->first == k) {
                s.datagrams.push_back(it->second);
                s.frameOf.push_back(k);
                it = late.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (plan.shuffleWindow > 1) {
        // Mixed within blocks that straddle frame boundaries; no datagram moves
        // further than one block, as on a network that reorders a little.
        for (size_t b = 0; b < s.datagrams.size(); b += size_t(plan.shuffleWindow)) {
            const size_t e = std::min(s.datagrams.size(), b + size_t(plan.shuffleWindow));
            std::shuffle(s.datagrams.begin() + long(b), s.datagrams.begin() + long(e), rng);
        }
    }
    return s;
}

// Long enough for anything a test awaits on a machine as busy as CI's; a
// wait that holds returns at once.
inline constexpr std::chrono::seconds kPatience(30);

// Whether the receiver is far enough on to be sent frame k (see PaceOnShown).
using FramePace = std::function<bool(int frame)>;

// Sends a schedule paced at about one frame per frameMs. A channel drops the
// frames of a live stream that it cannot keep up with, as it must; a test
// that counts the frames shown passes a pace, and each frame then also waits
// until the pace lets it go.
inline void SendSchedule(mediaclips::Sender &sender, const std::string &to, uint16_t port, const Schedule &s,
                         int frameMs, const FramePace &pace = {}, std::atomic<bool> *stop = nullptr)
{
    int current = s.frameOf.empty() ? 0 : s.frameOf.front();
    if (pace)
        WaitUntil([&] { return pace(current); }, kPatience);
    for (size_t i = 0; i < s.datagrams.size(); ++i) {
        if (stop && *stop)
            return;
        if (s.frameOf[i] != current) {
            current = s.frameOf[i];
            std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
            if (pace)
                WaitUntil([&] { return pace(current); }, kPatience);
        }
        sender.Send(to, port, s.datagrams[i]);
    }
}

// The frames [first, last).
inline std::set<int> FrameRange(int first, int last)
{
    std::set<int> out;
    for (int k = first; k < last; ++k)
        out.insert(k);
    return out;
}

// Frame k goes out once `shown` (the frames shown so far) counts every frame
// of `expected` numbered below k - kAheadFrames: the sender stays that close
// to the picture, inside the channel's ten frame buffers (three of them the
// jitter reserve), however slowly a busy machine decodes.
inline constexpr int kAheadFrames = 6;
inline FramePace PaceOnShown(std::function<int()> shown, std::set<int> expected)
{
    return [shown = std::move(shown), expected = std::move(expected)](int frame) {
        const auto due = std::distance(expected.begin(), expected.lower_bound(frame - kAheadFrames));
        return shown() >= due;
    };
}

// Streams a clip in a loop from a device until stopped.
class LoopStreamer {
public:
    LoopStreamer(const std::string &from, const std::string &to, uint16_t port, const Clip &clip,
                 int frameMs = 40)
        : sender_(from)
    {
        thread_ = std::thread([this, to, port, &clip, frameMs] {
            uint16_t seq = 1;
            while (!stop_) {
                const Schedule s = BuildSchedule(clip, 0, int(clip.frames.size()), seq, Plan{});
                SendSchedule(sender_, to, port, s, frameMs, {}, &stop_);
                seq = uint16_t(seq + clip.frames.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
            }
        });
    }
    ~LoopStreamer()
    {
        stop_ = true;
        thread_.join();
    }

private:
    mediaclips::Sender sender_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A private Xvfb for the window tests; display() is empty when none starts.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        char buf[32] = {};
        size_t n = 0;
        // Xvfb writes its display number once it listens.
        while (n < sizeof buf - 1) {
            const ssize_t r = read(fds[0], buf + n, 1);
            if (r <= 0 || buf[n] == '\n')
                break;
            ++n;
        }
        close(fds[0]);
        if (n > 0)
            display_ = ":" + std::string(buf, n);
    }
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Luma of an RGB pixel (BT.601, studio range), as the decoder's planes hold it.
inline double Luma(double r, double g, double b)
{
    return 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
}

// PSNR between a grabbed or saved RGB picture (as luma) and a reference
// frame's luma plane cropped at (cx, cy).
template <class Pixel>
double PsnrAgainst(const std::vector<uint8_t> &refFrame, int refWidth, int cx, int cy, int w, int h,
                   Pixel pixel)
{
    double se = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b;
            pixel(x, y, r, g, b);
            const double d = Luma(r, g, b) - refFrame[size_t(y + cy) * size_t(refWidth) + size_t(x + cx)];
            se += d * d;
        }
    const double mse = se / (double(w) * h);
    return mse <= 1e-9 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The best match among the reference frames.
template <class Pixel>
std::pair<int, double> BestMatch(const Clip &clip, int cx, int cy, int w, int h, Pixel pixel)
{
    std::pair<int, double> best{-1, 0.0};
    for (size_t i = 0; i < clip.yuv.frames.size(); ++i) {
        const double p = PsnrAgainst(clip.yuv.frames[i], clip.yuv.width, cx, cy, w, h, pixel);
        if (p > best.second)
            best = {int(i), p};
    }
    return best;
}

}  // namespace mwtest

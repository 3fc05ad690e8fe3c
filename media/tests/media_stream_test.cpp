// The clip streamed into channels over loopback, decoded into the frame tap
// (appsink) and compared with ffmpeg's own decoding of the clip.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <map>
#include <set>
#include <mutex>

#include "media_test_util.h"
#include "mediaweave.h"
#include "tempdir.h"
#include "waituntil.h"

using namespace mwtest;

namespace {

struct Tap {
    std::mutex m;
    const Clip *clip = nullptr;
    int seqBase = 1;
    std::map<int, double> psnrByFrame;  // channel 0 only
    std::map<int, int> framesPerChannel;
    int wrongSize = 0;
    int unknown = 0;
};
Tap gTap;

void OnFrame(void *, int32_t channel, const MwVideoFrame *f)
{
    std::lock_guard<std::mutex> g(gTap.m);
    ++gTap.framesPerChannel[channel];
    if (f->width != 720 || f->height != 576)
        ++gTap.wrongSize;
    if (channel != 0 || gTap.clip == nullptr)
        return;
    const int seq = int(f->pts / (40 * 1000000LL));
    const int k = seq - gTap.seqBase;
    if (k < 0 || k >= int(gTap.clip->yuv.frames.size())) {
        ++gTap.unknown;
        return;
    }
    gTap.psnrByFrame[k] =
        mediaclips::LumaPsnr(f->planes[0], f->strides[0], gTap.clip->yuv.frames[size_t(k)].data(), 720,
                             std::min(f->width, 720), std::min(f->height, 576));
}

// The frames the tap has seen on a channel.
int Shown(int channel)
{
    std::lock_guard<std::mutex> g(gTap.m);
    return gTap.framesPerChannel[channel];
}

int ThreadCount()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// Threads that GStreamer's pools end on their own take a moment to go.
int SettledThreadCount()
{
    int last = ThreadCount();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = ThreadCount();
        if (now == last && i >= 3)
            return now;
        last = now;
    }
    return last;
}

class MediaStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("MEDIAWEAVE_VIDEO_SINK", "appsink", 1);
        ASSERT_EQ(SetBindAddress(kPc), 0);
        // No crop: the frames are the decoder's whole 720 x 576 pictures.
        ASSERT_EQ(InitDll(VideoPort(), AudioPort(), 0, 0, 720, 576, 0, 0, 0, 0), 0);
        SetVideoFrameTap(&OnFrame, nullptr);
        std::lock_guard<std::mutex> g(gTap.m);
        gTap.psnrByFrame.clear();
        gTap.framesPerChannel.clear();
        gTap.wrongSize = gTap.unknown = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(UnInitDll(), 0);
        SetVideoFrameTap(nullptr, nullptr);
        unsetenv("MEDIAWEAVE_VIDEO_SINK");
    }
    static int32_t Open(uint32_t index, const char *address)
    {
        MwRect rect{0, 0, 720, 576};
        return OpenChannel(index, address, 1, 0, 0, 0, 0, &rect, 0, 0);
    }
};

}  // namespace

TEST_F(MediaStream, SpoiledStreamDecodesLikeFfmpegAndAnotherSenderStaysOut)
{
    const Clip &clip = LoadClip("main");
    const Clip &other = LoadClip("other");
    ASSERT_EQ(clip.frames.size(), 100u);
    ASSERT_EQ(clip.yuv.frames.size(), 100u);
    {
        std::lock_guard<std::mutex> g(gTap.m);
        gTap.clip = &clip;
        gTap.seqBase = 1;
    }
    ASSERT_EQ(Open(0, kDoor), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);

    // Frames just before a key frame lose a fragment, so nothing decodes from
    // them; fragments are mixed across frame boundaries, some sent twice and
    // some repeated two frames late.
    Plan plan;
    plan.loseOneFragmentOf = {19, 49, 79};
    plan.shuffleWindow = 12;
    plan.duplicateEvery = 9;
    plan.lateDuplicateEvery = 7;
    const Schedule main = BuildSchedule(clip, 0, 100, 1, plan);
    const Schedule intruder = BuildSchedule(other, 0, 50, 1, Plan{});
    mediaclips::Sender door(kDoor), stranger(kOtherDevice);
    ASSERT_TRUE(door.ok() && stranger.ok());
    std::set<int> shown = FrameRange(0, 100);
    for (int lost : plan.loseOneFragmentOf)
        shown.erase(lost);
    std::thread second([&] { SendSchedule(stranger, kPc, VideoPort(), intruder, 20); });
    SendSchedule(door, kPc, VideoPort(), main, 20, PaceOnShown([] { return Shown(0); }, shown));
    second.join();
    WaitUntil(
        [] {
            std::lock_guard<std::mutex> g(gTap.m);
            return gTap.psnrByFrame.size() >= 92u;
        },
        kPatience);
    EXPECT_EQ(StopChannelVideo(0), 0);

    std::lock_guard<std::mutex> g(gTap.m);
    EXPECT_EQ(gTap.wrongSize, 0);
    EXPECT_EQ(gTap.unknown, 0);
    // Lost: the three spoiled frames and the three held back at the end.
    EXPECT_GE(gTap.psnrByFrame.size(), 92u);
    for (int lost : plan.loseOneFragmentOf)
        EXPECT_EQ(gTap.psnrByFrame.count(lost), 0u) << lost;
    int poor = 0;
    for (auto &[k, psnr] : gTap.psnrByFrame)
        if (psnr < 40.0) {
            ++poor;
            ADD_FAILURE() << "frame " << k << " PSNR " << psnr;
        }
    EXPECT_EQ(poor, 0);
    EXPECT_EQ(gTap.framesPerChannel.size(), 1u) << "only channel 0 was fed";
}

// Joined mid-stream, or after a lost frame, the picture waits for the next
// key frame (every tenth frame of the clip): nothing is ever built on a
// missing reference, and there is nothing to snapshot before the first one.
TEST_F(MediaStream, VideoWaitsForTheNextKeyFrameAfterAJoinOrALoss)
{
    const Clip &clip = LoadClip("main");
    ASSERT_TRUE(clip.frames[10].key && clip.frames[20].key && !clip.frames[15].key);
    {
        std::lock_guard<std::mutex> g(gTap.m);
        gTap.clip = &clip;
        gTap.seqBase = 1;
    }
    ASSERT_EQ(Open(0, kDoor), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);
    mediaclips::Sender door(kDoor);
    ASSERT_TRUE(door.ok());
    TTempDir dir;
    const std::string snap = dir.File("before_key.bmp");
    // Frames 3 to 8: no key frame among them. Nothing may show: a spell for
    // the channel to go wrong in.
    SendSchedule(door, kPc, VideoPort(), BuildSchedule(clip, 3, 9, 1, Plan{}), 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(CaptureChannel(0, snap.c_str()), MW_E_NO_FRAME);
    // On to frame 30, frame 15 entirely lost on the way.
    Schedule rest = BuildSchedule(clip, 9, 15, 1, Plan{});
    const Schedule after = BuildSchedule(clip, 16, 30, 1, Plan{});
    rest.datagrams.insert(rest.datagrams.end(), after.datagrams.begin(), after.datagrams.end());
    rest.frameOf.insert(rest.frameOf.end(), after.frameOf.begin(), after.frameOf.end());
    std::set<int> shows = FrameRange(10, 15);
    shows.merge(FrameRange(20, 30));
    SendSchedule(door, kPc, VideoPort(), rest, 20, PaceOnShown([] { return Shown(0); }, shows));
    EXPECT_TRUE(WaitUntil(
        [] {
            std::lock_guard<std::mutex> g(gTap.m);
            return gTap.psnrByFrame.count(26) > 0;
        },
        kPatience));
    EXPECT_EQ(CaptureChannel(0, snap.c_str()), 0);
    EXPECT_EQ(StopChannelVideo(0), 0);

    std::lock_guard<std::mutex> g(gTap.m);
    std::set<int> shown;
    for (auto &[k, psnr] : gTap.psnrByFrame) {
        shown.insert(k);
        EXPECT_GE(psnr, 40.0) << "frame " << k << " is smeared";
    }
    for (int k = 10; k <= 14; ++k)
        EXPECT_EQ(shown.count(k), 1u) << "frame " << k;
    for (int k : {3, 8, 9, 15, 16, 19})
        EXPECT_EQ(shown.count(k), 0u) << "frame " << k << " was shown";
    EXPECT_EQ(shown.count(20), 1u);
    EXPECT_EQ(gTap.unknown, 0);
}

TEST_F(MediaStream, RelayedDatagramsAreByteIdenticalAndStopWithTheVideo)
{
    const Clip &clip = LoadClip("main");
    mediaclips::Receiver peer(kRelayPeer, 0);
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(Open(0, kDoor), 0);
    // The talk window's way: show a camera and relay it to the peer.
    ASSERT_EQ(SetChannelVideoSrc(0, kCamera), 0);
    ASSERT_EQ(SetChannelVideoTransDest(0, kRelayPeer, peer.port()), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);
    const Schedule s = BuildSchedule(clip, 0, 10, 1, Plan{});
    mediaclips::Sender camera(kCamera), door(kDoor);
    std::vector<mediaclips::Bytes> sent;
    for (size_t i = 0; i < s.datagrams.size(); ++i) {
        ASSERT_TRUE(camera.Send(kPc, VideoPort(), s.datagrams[i]));
        sent.push_back(s.datagrams[i]);
        if (i % 5 == 0) {  // refused datagrams and the door's own video are not relayed
            camera.Send(kPc, VideoPort(),
                        mediaclips::MakeDatagram(6, 1, 10, 1, 1, 0, mediaclips::Bytes(10, 1)));
            camera.Send(kPc, VideoPort(), mediaclips::Bytes(40000, 1));
            door.Send(kPc, VideoPort(), s.datagrams[i]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<mediaclips::Bytes> got;
    mediaclips::Bytes d;
    while (got.size() < sent.size() && peer.Receive(d, int(std::chrono::milliseconds(kPatience).count())))
        got.push_back(d);
    EXPECT_FALSE(peer.Receive(d, 200));
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got[i], sent[i]) << "datagram " << i;

    EXPECT_EQ(StopChannelVideo(0), 0);
    camera.Send(kPc, VideoPort(), s.datagrams[0]);
    EXPECT_FALSE(peer.Receive(d, 300)) << "relayed after the stop";
    // A new address ends the relay.
    ASSERT_EQ(SetChannelIP(0, kCamera), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);
    camera.Send(kPc, VideoPort(), s.datagrams[0]);
    EXPECT_FALSE(peer.Receive(d, 300)) << "relayed after SetChannelIP";
}

TEST_F(MediaStream, SetChannelIPTakesEffectAtTheNextStart)
{
    const Clip &clip = LoadClip("main");
    ASSERT_EQ(Open(0, kDoor), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);
    mediaclips::Sender door(kDoor), camera(kCamera);
    const FramePace pace = PaceOnShown([] { return Shown(0); }, FrameRange(0, 20));
    SendSchedule(door, kPc, VideoPort(), BuildSchedule(clip, 0, 10, 1, Plan{}), 10, pace);
    ASSERT_EQ(SetChannelIP(0, kCamera), 0);
    SendSchedule(door, kPc, VideoPort(), BuildSchedule(clip, 10, 20, 1, Plan{}), 10, pace);
    // Every frame but the three of the jitter reserve is shown.
    EXPECT_TRUE(WaitUntil([] { return Shown(0) >= 17; }, kPatience))
        << "still the old address until restarted";
    const int before = Shown(0);
    EXPECT_EQ(StopChannelVideo(0), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);
    SendSchedule(door, kPc, VideoPort(), BuildSchedule(clip, 20, 30, 1, Plan{}), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time to show them, which it must not
    EXPECT_EQ(Shown(0), before) << "the old address is no longer shown";
    SendSchedule(camera, kPc, VideoPort(), BuildSchedule(clip, 0, 10, 1, Plan{}), 10);
    EXPECT_TRUE(WaitUntil([&] { return Shown(0) > before; }, kPatience));
}

TEST_F(MediaStream, TwoChannelsOnOneAddressBothShowIt)
{
    const Clip &clip = LoadClip("main");
    ASSERT_EQ(Open(0, kDoor), 0);
    ASSERT_EQ(Open(5, kDoor), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);
    ASSERT_EQ(StartChannelVideo(5), 0);
    mediaclips::Sender door(kDoor);
    SendSchedule(door, kPc, VideoPort(), BuildSchedule(clip, 0, 20, 1, Plan{}), 10,
                 PaceOnShown([] { return std::min(Shown(0), Shown(5)); }, FrameRange(0, 20)));
    WaitUntil([] { return Shown(0) >= 16 && Shown(5) >= 16; }, kPatience);
    std::lock_guard<std::mutex> g(gTap.m);
    EXPECT_GE(gTap.framesPerChannel[0], 16);
    EXPECT_GE(gTap.framesPerChannel[5], 16);
}

TEST(MediaLifecycle, ThirteenChannelsStartStopAndUnInitLeaveNothingRunning)
{
    setenv("MEDIAWEAVE_VIDEO_SINK", "fakesink", 1);
    ASSERT_EQ(SetBindAddress(kPc), 0);
    const Clip &clip = LoadClip("main");
    auto cycle = [&](bool stream) {
        ASSERT_EQ(InitDll(VideoPort(), AudioPort(), 0, 0, 720, 576, 8, 8, 2, 2), 0);
        MwRect rect{0, 0, 352, 288};
        for (uint32_t i = 0; i <= 12; ++i)
            ASSERT_EQ(OpenChannel(i, kDoor, 1, 1, 1, 1, 0, &rect, 0, 0), 0);
        std::unique_ptr<LoopStreamer> s;
        if (stream)
            s = std::make_unique<LoopStreamer>(kDoor, kPc, VideoPort(), clip, 10);
        for (int round = 0; round < 3; ++round) {
            for (uint32_t i = 0; i <= 12; ++i)
                EXPECT_EQ(StartChannelVideo(i), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            for (uint32_t i = 0; i <= 12; ++i)
                EXPECT_EQ(StopChannelVideo(i), 0);
        }
        for (uint32_t i = 0; i <= 12; i += 2)
            EXPECT_EQ(StartChannelVideo(i), 0);  // left running
        s.reset();
        EXPECT_EQ(UnInitDll(), 0);
    };
    cycle(false);  // GStreamer's own helper threads start once per process
    const int baseline = SettledThreadCount();
    cycle(true);
    cycle(true);
    // Idle pool threads end on their own, later on a busy machine: what
    // must not happen is that some are still there once they all could go.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= baseline; }, std::chrono::seconds(30)))
        << ThreadCount() << " threads, " << baseline << " before";
    unsetenv("MEDIAWEAVE_VIDEO_SINK");
}

namespace {

// What the tap saw of one cropped channel: the last frame's size, its best
// luma match against the clip's cropped reference, and the luma values of
// one row across the left edge of the overlay's box.
struct CropTap {
    std::mutex m;
    const Clip *clip = nullptr;
    int width = 0, height = 0;
    double bestPsnr = 0;
    std::vector<int> edgeRow, edgeRef;
} gCrop;

constexpr int kCropL = 8, kCropR = 8, kCropT = 2, kCropB = 2;
constexpr int kBoxLeft = 100, kEdgeY = 150;

void OnCroppedFrame(void *, int32_t, const MwVideoFrame *f)
{
    std::lock_guard<std::mutex> g(gCrop.m);
    gCrop.width = f->width;
    gCrop.height = f->height;
    if (gCrop.clip == nullptr || f->width != 720 - kCropL - kCropR || f->height != 576 - kCropT - kCropB)
        return;
    double best = 0;
    int bestK = -1;
    for (size_t k = 0; k < gCrop.clip->yuv.frames.size(); ++k) {
        const uint8_t *ref = gCrop.clip->yuv.frames[k].data() + kCropT * 720 + kCropL;
        const double p = mediaclips::LumaPsnr(f->planes[0], f->strides[0], ref, 720, f->width, f->height);
        if (p > best) {
            best = p;
            bestK = int(k);
        }
    }
    gCrop.bestPsnr = best;
    gCrop.edgeRow.clear();
    gCrop.edgeRef.clear();
    const uint8_t *row = f->planes[0] + ptrdiff_t(kEdgeY) * f->strides[0];
    const uint8_t *ref = gCrop.clip->yuv.frames[size_t(bestK)].data() + (kEdgeY + kCropT) * 720 + kCropL;
    for (int x = kBoxLeft - 10; x < kBoxLeft + 10; ++x) {
        gCrop.edgeRow.push_back(row[x]);
        gCrop.edgeRef.push_back(ref[x]);
    }
}

}  // namespace

// The crop margins cut the picture without a copy: the tap's frames, the
// snapshot and the overlay's place are those of the cropped picture.
TEST(MediaCrop, TapSnapshotAndOverlayAreThoseOfTheCroppedPicture)
{
    setenv("MEDIAWEAVE_VIDEO_SINK", "appsink", 1);
    ASSERT_EQ(SetBindAddress(kPc), 0);
    ASSERT_EQ(InitDll(VideoPort(), AudioPort(), 0, 0, 720, 576, kCropL, kCropR, kCropT, kCropB), 0);
    const Clip &clip = LoadClip("main");
    {
        std::lock_guard<std::mutex> g(gCrop.m);
        gCrop.clip = &clip;
    }
    SetVideoFrameTap(&OnCroppedFrame, nullptr);
    const int w = 720 - kCropL - kCropR, h = 576 - kCropT - kCropB;
    MwRect rect{0, 0, w, h};
    ASSERT_EQ(OpenChannel(0, kDoor, 1, 0, 0, 0, 0, &rect, 0, 0), 0);
    ASSERT_EQ(StartChannelVideo(0), 0);
    LoopStreamer stream(kDoor, kPc, VideoPort(), clip, 40);
    ASSERT_TRUE(WaitUntil(
        [] {
            std::lock_guard<std::mutex> g(gCrop.m);
            return gCrop.bestPsnr > 0;
        },
        kPatience));
    {
        std::lock_guard<std::mutex> g(gCrop.m);
        EXPECT_EQ(gCrop.width, w);
        EXPECT_EQ(gCrop.height, h);
        EXPECT_GT(gCrop.bestPsnr, 30.0) << "the cropped picture, not a shifted one";
    }

    TTempDir dir;
    const std::string path = dir.File("crop.bmp");
    ASSERT_EQ(CaptureChannel(0, path.c_str()), 0);
    const mediaclips::Bytes bmp = mediaclips::ReadFile(path);
    ASSERT_EQ(bmp.size(), 54u + size_t(w) * size_t(h) * 4);
    const auto snap =
        BestMatch(clip, kCropL, kCropT, w, h, [&](int x, int y, uint8_t &r, uint8_t &g, uint8_t &b) {
            const uint8_t *p = &bmp[54 + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];  // bottom-up BGRA
            b = p[0];
            g = p[1];
            r = p[2];
        });
    EXPECT_GT(snap.second, 30.0);

    // A red box from x = 100 on a colour-keyed background: left of its edge
    // the video, from its edge on one flat colour unlike the video's there.
    std::vector<uint8_t> image(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &image[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const bool box = x >= kBoxLeft && x < kBoxLeft + 200 && y >= 100 && y < 200;
            p[0] = box ? 0 : 255;
            p[1] = 0;
            p[2] = 255;
            p[3] = 255;
        }
    MwOverlayParams o{};
    o.flags = 8;
    o.image = image.data();
    o.image_width = w;
    o.image_height = h;
    o.image_stride = w * 4;
    o.colour_key = 0x00FF00FF;
    o.src_right = w;
    o.src_bottom = h;
    o.dst_right = 1;
    o.dst_bottom = 1;
    o.alpha = 1.0f;
    ASSERT_EQ(SetAlphaBitmap(0, &o), 0);
    // The box shows from the next frames on: wait for one that carries it.
    EXPECT_TRUE(WaitUntil(
        [] {
            std::lock_guard<std::mutex> g(gCrop.m);
            return gCrop.edgeRow.size() == 20u && std::abs(gCrop.edgeRow[15] - gCrop.edgeRef[15]) > 12;
        },
        kPatience));
    {
        std::lock_guard<std::mutex> g(gCrop.m);
        ASSERT_EQ(gCrop.edgeRow.size(), 20u);
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(gCrop.edgeRow[size_t(i)], gCrop.edgeRef[size_t(i)], 8)
                << "video left of the box, x " << 90 + i;
        // Unlike the video along the box's stretch: one pixel of the
        // frame then shown may be near the box's colour by chance.
        int unlike = 0;
        for (int i = 10; i < 20; ++i) {
            EXPECT_EQ(gCrop.edgeRow[size_t(i)], gCrop.edgeRow[10]) << "the box, x " << 90 + i;
            unlike += std::abs(gCrop.edgeRow[size_t(i)] - gCrop.edgeRef[size_t(i)]);
        }
        EXPECT_GT(unlike / 10, 12) << "the box's stretch from x 100";
    }
    EXPECT_EQ(CloseChannel(0), 0);
    EXPECT_EQ(UnInitDll(), 0);
    SetVideoFrameTap(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> g(gCrop.m);
        gCrop.clip = nullptr;
    }
    unsetenv("MEDIAWEAVE_VIDEO_SINK");
}

// The playback library: its start and stop beside Mediaweave, and playing
// back a recording written by Mediaweave's AVI recorder (the console's own
// recording format): to its end, paused, rewound and sought, muted, its
// frame captured, and the files it cannot play refused.
#include "avi_writer.h"
#include "mediaclips.h"
#include "mediaweave.h"
#include "replaydock.h"
#include "tempdir.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int64_t kSecond = 10'000'000;  // 100 ns units

std::vector<char> ReadBytes(const std::string &path)
{
    // An unopenable file gives an empty vector, not an error, so the captures compared through
    // this are asserted to have been written first.
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReplaydockTest, StartsOnceKeepsTheGeometryAndStopsBesideMediaweave)
{
    EXPECT_FALSE(Replaydock::Initialised());
    EXPECT_EQ(Replaydock::UnInitDll(), 0) << "stopping a library that never started";

    ASSERT_EQ(Replaydock::InitDll(720, 480, 8, 8, 2, 2), 0);
    EXPECT_TRUE(Replaydock::Initialised());
    const Replaydock::TVideoGeometry g = Replaydock::VideoGeometry();
    EXPECT_EQ(g.Width, 720);
    EXPECT_EQ(g.Height, 480);
    EXPECT_EQ(g.CropLeft, 8);
    EXPECT_EQ(g.CropRight, 8);
    EXPECT_EQ(g.CropTop, 2);
    EXPECT_EQ(g.CropBottom, 2);
    // The refused start asks for 576 lines, so a height still reading 480 shows that the running
    // geometry was left alone.
    EXPECT_EQ(Replaydock::InitDll(720, 576, 0, 0, 0, 0), 1) << "already started";
    EXPECT_EQ(Replaydock::VideoGeometry().Height, 480);

    // Mediaweave's own UnInitDll leaves the playback library running.
    EXPECT_EQ(UnInitDll(), 0);
    EXPECT_TRUE(Replaydock::Initialised());

    EXPECT_EQ(Replaydock::UnInitDll(), 0);
    EXPECT_FALSE(Replaydock::Initialised());
    EXPECT_EQ(Replaydock::InitDll(720, 576, 8, 8, 2, 2), 0) << "a new start after a stop (video-type change)";
    EXPECT_EQ(Replaydock::VideoGeometry().Height, 576);
    Replaydock::UnInitDll();
}

// The events a channel announced and the host drained.
struct TEvents {
    // Atomic because the notice may come from a thread other than the test's. Codes needs no lock:
    // Take fills it while the test itself drains the channel.
    std::atomic<int> Notified{0};
    std::vector<int32_t> Codes;
    static void Notify(int32_t, void *user) { ++static_cast<TEvents *>(user)->Notified; }
    static void Take(int32_t code, intptr_t, intptr_t, void *user)
    {
        static_cast<TEvents *>(user)->Codes.push_back(code);
    }
    // Drains the channel until code arrived or 15 s passed.
    bool WaitFor(int32_t channel, int32_t code)
    {
        // 1500 rounds of 10 ms make the 15 s. Codes is kept between calls, so a code drained
        // earlier satisfies the wait at once; clear Codes before waiting for a fresh event of a
        // kind already seen.
        for (int i = 0; i < 1500; ++i) {
            // Notify only counts notices; the codes themselves come from this drain.
            Replaydock::HandleGraphEvent(channel, Take, this);
            for (int32_t c : Codes)
                if (c == code)
                    return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// The recording is made once for the whole suite, since the tests only read it, while the library
// is started and stopped around each test so that no channel carries over.
class ReplaydockPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // fakesink needs no display or sound device, and sync=true makes it keep to the clock, so
        // positions advance in real time and pausing halfway is possible.
        setenv("REPLAYDOCK_VIDEO_SINK", "fakesink sync=true", 1);
        setenv("REPLAYDOCK_AUDIO_SINK", "fakesink sync=true", 1);
        dir = std::make_unique<TTempDir>();
        // Four seconds of the test clip with a second of tone beside it,
        // through the console's recorder.
        const auto frames = mediaclips::SplitM4v(mediaclips::ReadFile(mediaclips::ClipDir() + "/main.m4v"));
        ASSERT_GE(frames.size(), 100u);
        TAviRecorder rec;
        ASSERT_EQ(rec.Open(File("call.avi"), {true, true, false}, 720, 576), TAviRecorder::TOpenResult::Ok);
        // One block goes with each video frame: 320 samples at 8000 Hz last as long as a frame at
        // 25 per second, so 100 passes give 4 s of sound beside 4 s of picture.
        std::vector<int16_t> block(320, 0);  // 40 ms at 8000 Hz
        // A square wave, eight samples up and eight down: 8000 / 16 is a 500 Hz tone.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = int16_t((i % 16) < 8 ? 4000 : -4000);
        for (size_t i = 0; i < 100; ++i) {
            rec.WriteVideo(frames[i].data.data(), frames[i].data.size(), frames[i].key);
            rec.WriteAudio(TAviStream::ReceivedAudio, block.data(), block.size() * 2);
        }
        ASSERT_TRUE(rec.Close());
        // Begins like an AVI file, so the refusal cannot rest on the first four bytes alone. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // a test opens it.
        std::ofstream(File("garbage.avi")) << "RIFF....AVI this is no recording";
    }
    static void TearDownTestSuite() { dir.reset(); }
    // These crops decide the size of the captured frames: 8 + 8 columns and 2 + 2 rows are cut
    // from 720 x 576.
    void SetUp() override { ASSERT_EQ(Replaydock::InitDll(720, 576, 8, 8, 2, 2), 0); }
    void TearDown() override { Replaydock::UnInitDll(); }

    static std::string File(const char *name) { return dir->File(name); }
    static std::unique_ptr<TTempDir> dir;
    TEvents events;
};
std::unique_ptr<TTempDir> ReplaydockPlayback::dir;

TEST_F(ReplaydockPlayback, PlaysARecordingToItsEndPausesSeeksAndCaptures)
{
    const Replaydock::TRDRect rect{0, 0, 352, 288};
    ASSERT_EQ(Replaydock::OpenChannel(3, 0, rect, TEvents::Notify, &events), 0);
    EXPECT_EQ(Replaydock::OpenChannel(3, 0, rect, TEvents::Notify, &events), 1) << "already open";
    int64_t length = 0, pos = -1;
    EXPECT_EQ(Replaydock::GetEndPosition(3, &length), 1) << "no file yet";
    ASSERT_EQ(Replaydock::OpenChannelFile(3, File("call.avi").c_str(), Replaydock::RD_MODE_AV), 0);
    ASSERT_EQ(Replaydock::StartChannel(3, rect), 0);
    ASSERT_EQ(Replaydock::GetEndPosition(3, &length), 0);
    EXPECT_NEAR(double(length), 4.0 * kSecond, 0.1 * kSecond) << "100 frames at 25 per second";
    // The first frame, shown while the file opens paused.
    ASSERT_EQ(Replaydock::CaptureChannel(3, File("first.bmp").c_str()), 0);

    // Seek while paused, then play from there.
    ASSERT_EQ(Replaydock::SetPosition(3, 2 * kSecond), 0);
    ASSERT_EQ(Replaydock::GetPosition(3, &pos), 0);
    // The tolerance of 50 ms is just over one frame, which lasts 40 ms.
    EXPECT_NEAR(double(pos), 2.0 * kSecond, 0.05 * kSecond);
    ASSERT_EQ(Replaydock::ResumeChannel(3), 0);
    // Waits for a position past 2.2 s; the check after the pause asks only for 2.1 s, which leaves
    // room for a small step back to the frame shown.
    EXPECT_TRUE(WaitUntil(
        [&] { return Replaydock::GetPosition(3, &pos) == 0 && pos > 2 * kSecond + kSecond / 5; }, 30s));
    ASSERT_EQ(Replaydock::PauseChannel(3), 0);
    ASSERT_TRUE(events.WaitFor(3, Replaydock::RD_EC_PAUSED));
    ASSERT_EQ(Replaydock::GetPosition(3, &pos), 0);
    EXPECT_GT(pos, 2 * kSecond + kSecond / 10) << "it ran on from the seek";
    EXPECT_LT(pos, 4 * kSecond);

    // The frame shown is captured at the cropped size.
    ASSERT_EQ(Replaydock::CaptureChannel(3, File("shot.bmp").c_str()), 0);
    std::ifstream bmp(File("shot.bmp"), std::ios::binary);
    std::vector<unsigned char> head(26);
    bmp.read(reinterpret_cast<char *>(head.data()), 26);
    ASSERT_EQ(head[0], 'B');
    // A BMP header keeps the width at byte 18 and the height at byte 22, low byte first. The two
    // low bytes suffice for the expected 704 x 572.
    EXPECT_EQ(head[18] | head[19] << 8, 720 - 16);
    EXPECT_EQ(head[22] | head[23] << 8, 576 - 4);
    EXPECT_EQ(Replaydock::CaptureChannel(3, File("no/such/folder/x.bmp").c_str()), Replaydock::RD_E_FAIL);

    // Volume in hundredths of a decibel.
    int32_t volume = 1;
    EXPECT_EQ(Replaydock::SetChannelVolume(3, -10000), 0);
    ASSERT_EQ(Replaydock::GetChannelVolume(3, &volume), 0);
    EXPECT_EQ(volume, -10000);
    EXPECT_EQ(Replaydock::SetChannelVolume(3, -2000), 0);
    Replaydock::GetChannelVolume(3, &volume);
    EXPECT_EQ(volume, -2000);
    EXPECT_EQ(Replaydock::SetChannelVolume(3, 1), Replaydock::RD_E_FAIL);
    Replaydock::GetChannelVolume(3, &volume);
    EXPECT_EQ(volume, -2000) << "a refused volume changes nothing";

    // Played on to its end: event 1, announced to the host.
    events.Codes.clear();
    ASSERT_EQ(Replaydock::ResumeChannel(3), 0);
    ASSERT_TRUE(events.WaitFor(3, Replaydock::RD_EC_COMPLETE));
    EXPECT_GT(events.Notified.load(), 0);

    // Rewound there as a tile does it (paused, then sought to 0): the first
    // frame is shown again, not the last one.
    ASSERT_EQ(Replaydock::CaptureChannel(3, File("last.bmp").c_str()), 0);
    // Without this the later match of rewound.bmp with first.bmp would prove little, as a capture
    // that returned one fixed picture would pass too.
    EXPECT_NE(ReadBytes(File("last.bmp")), ReadBytes(File("first.bmp")));
    events.Codes.clear();
    ASSERT_EQ(Replaydock::PauseChannel(3), 0);
    ASSERT_EQ(Replaydock::SetPosition(3, 0), 0);
    ASSERT_TRUE(events.WaitFor(3, Replaydock::RD_EC_PAUSED));
    ASSERT_EQ(Replaydock::GetPosition(3, &pos), 0);
    EXPECT_EQ(pos, 0);
    ASSERT_EQ(Replaydock::CaptureChannel(3, File("rewound.bmp").c_str()), 0);
    EXPECT_EQ(ReadBytes(File("rewound.bmp")), ReadBytes(File("first.bmp")));
    // Long enough for about seven frames, so a channel that was still running would have moved off
    // 0.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(Replaydock::GetPosition(3, &pos), 0);
    EXPECT_EQ(pos, 0) << "it stays at the start";

    // A stop rewinds without an end event; it plays again from the start.
    events.Codes.clear();
    ASSERT_EQ(Replaydock::StopChannel(3), 0);
    ASSERT_EQ(Replaydock::GetPosition(3, &pos), 0);
    EXPECT_LT(pos, kSecond / 10);
    ASSERT_EQ(Replaydock::ResumeChannel(3), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(Replaydock::StopChannel(3), 0);
    // Gives a wrongly sent end event time to arrive before the single drain below.
    std::this_thread::sleep_for(200ms);
    Replaydock::HandleGraphEvent(3, TEvents::Take, &events);
    for (int32_t c : events.Codes)
        EXPECT_NE(c, Replaydock::RD_EC_COMPLETE) << "the stop is not the end of the recording";

    EXPECT_EQ(Replaydock::CloseChannel(3), 0);
    EXPECT_EQ(Replaydock::CloseChannel(3), 1);
}

TEST_F(ReplaydockPlayback, AudioOnlyPlaysToItsEnd)
{
    const Replaydock::TRDRect rect{0, 0, 100, 100};
    ASSERT_EQ(Replaydock::OpenChannel(12, 0, rect, TEvents::Notify, &events), 0);
    ASSERT_EQ(Replaydock::OpenChannelFile(12, File("call.avi").c_str(), Replaydock::RD_MODE_AUDIO), 0);
    // One second before the end of the 4 s recording, so the wait for the end event stays short.
    ASSERT_EQ(Replaydock::SetPosition(12, 3 * kSecond), 0);
    ASSERT_EQ(Replaydock::ResumeChannel(12), 0);
    EXPECT_TRUE(events.WaitFor(12, Replaydock::RD_EC_COMPLETE));
    EXPECT_EQ(Replaydock::CaptureChannel(12, File("audio.bmp").c_str()), Replaydock::RD_E_FAIL)
        << "no picture in an audio playback";
}

TEST_F(ReplaydockPlayback, FilesItCannotPlayAreRefusedNotPlayed)
{
    const Replaydock::TRDRect rect{0, 0, 100, 100};
    // 0 and 13 lie just outside the channel numbers that the tests open, 1 and 12 being accepted.
    EXPECT_EQ(Replaydock::OpenChannel(0, 0, rect, nullptr, nullptr), 1);
    EXPECT_EQ(Replaydock::OpenChannel(13, 0, rect, nullptr, nullptr), 1);
    EXPECT_EQ(Replaydock::OpenChannelFile(1, File("call.avi").c_str(), 0), 1) << "channel not open";
    ASSERT_EQ(Replaydock::OpenChannel(1, 0, rect, TEvents::Notify, &events), 0);
    for (const char *name : {"missing.avi", "garbage.avi", ""}) {
        EXPECT_EQ(Replaydock::OpenChannelFile(1, File(name).c_str(), Replaydock::RD_MODE_AV),
                  Replaydock::RD_E_CANNOT_PLAY)
            << name;
        // A refused file must leave the channel open but with nothing loaded, so that a resume has
        // no playback to act on.
        EXPECT_EQ(Replaydock::ResumeChannel(1), 1) << name << ": nothing to play";
    }
    // The channel still takes a good file after a refused one.
    EXPECT_EQ(Replaydock::OpenChannelFile(1, File("call.avi").c_str(), Replaydock::RD_MODE_VIDEO), 0);
}

}  // namespace

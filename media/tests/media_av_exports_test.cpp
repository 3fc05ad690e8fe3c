// Audio, microphone and recording through the library's exports, against
// simulated devices on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_test_support.h"
#include "g711.h"
#include "media_packet.h"
#include "media_test_util.h"
#include "waituntil.h"
#include "mediaweave.h"

namespace {

using mediaclips::Bytes;

constexpr uintptr_t kNotifyTarget = 0x5A;
constexpr uint32_t kNotifyMessage = 1124;

// One received-audio datagram: the header and the mu-law codes of samples.
Bytes AudioDatagram(uint16_t sequence, const int16_t *samples)
{
    // A packet holds 64 samples, which last 8 ms at 8000 Hz; the final argument therefore grows by
    // 8 per packet.
    Bytes payload(64);
    MuLawEncodeBlock(samples, payload.data(), 64);
    return mediaclips::MakeDatagram(1, sequence, 64, 1, 1, 1200, payload, sequence * 8u);
}

// A tone whose loudness grows from packet to packet, so that each packet's
// level is its own.
std::vector<int16_t> RisingTone(int packets)
{
    std::vector<int16_t> s(size_t(packets) * 64);
    for (size_t i = 0; i < s.size(); ++i) {
        // The integer division i / 64 yields the packet number, so the amplitude is constant
        // within a packet: packet 36 gets 1000 + 150 * 36 = 6400. At 500 Hz a packet holds exactly
        // four periods, so its level depends on the amplitude alone.
        const double amplitude = 1000.0 + 150.0 * double(i / 64);
        s[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * 500.0 * double(i) / 8000.0)));
    }
    return s;
}

// What the library hands the player for a packet: the codes expanded again.
std::vector<int16_t> Companded(const int16_t *samples, size_t count)
{
    std::vector<int16_t> out(count);
    // Mu-law loses precision, so a comparison with the original samples would fail; encoding and
    // decoding them here gives the exact values to expect.
    for (size_t i = 0; i < count; ++i)
        out[i] = MuLawDecode(MuLawEncode(samples[i]));
    return out;
}

int32_t Level(const std::vector<int16_t> &block)
{
    // The mean absolute sample value; the two factors of 2 cancel out. For 100 and -300 it is 400
    // * 2 / 4 = 200. The block must not be empty.
    int64_t sum = 0;
    for (int16_t s : block)
        sum += std::abs(int(s));
    return int32_t(sum * 2 / int64_t(block.size() * 2));
}

struct TMicPacket {
    uint16_t sequence = 0;
    std::vector<int16_t> samples;
};

// Microphone packets until none comes for quietMs (or max are in).
std::vector<TMicPacket> Collect(mediaclips::Receiver &r, int quietMs, size_t max = 100000)
{
    std::vector<TMicPacket> got;
    Bytes d;
    // quietMs is the wait for each single packet, so a call that does not reach max ends with that
    // much silence. A source that never stops needs a max.
    while (got.size() < max && r.Receive(d, quietMs)) {
        EXPECT_EQ(d.size(), 90u);
        MediaPacketHeader h;
        // A malformed packet is reported and skipped, so it does not count towards max. ASSERT
        // macros cannot be used here because the function returns a value.
        if (!ParseMediaHeader(d.data(), d.size(), h) || d.size() != 90) {
            ADD_FAILURE() << "not a microphone packet";
            continue;
        }
        EXPECT_EQ(h.type, 1);
        EXPECT_EQ(h.total, 64u);
        EXPECT_EQ(h.fragmentCount, 1);
        EXPECT_EQ(h.fragmentIndex, 1);
        EXPECT_EQ(h.fragmentSize, 64);
        TMicPacket p{h.sequence, std::vector<int16_t>(64)};
        MuLawDecodeBlock(d.data() + kMediaHeaderSize, p.samples.data(), 64);
        got.push_back(std::move(p));
    }
    return got;
}

// Graph notifications as the host's poster sees them.
struct TPosts {
    // Notifications may come from the library's threads while a test is counting, so both sides
    // take the lock.
    std::mutex m;
    std::vector<std::pair<uintptr_t, uint32_t>> seen;
    static void Post(void *user, uintptr_t target, uint32_t message)
    {
        auto *self = static_cast<TPosts *>(user);
        std::lock_guard<std::mutex> g(self->m);
        self->seen.emplace_back(target, message);
    }
    size_t Count(uint32_t message)
    {
        std::lock_guard<std::mutex> g(m);
        return size_t(std::count_if(seen.begin(), seen.end(), [&](auto &p) {
            // A post to any other target does not count, so a wrong target shows up as a missing
            // notification.
            return p.first == kNotifyTarget && p.second == message;
        }));
    }
};
TPosts gPosts;

// Without a lock, as the tests read it right after HandleAudioEvent returns and rely on the
// callback having run inside that call.
std::vector<int32_t> gAudioEvents;
void RecordEvent(int32_t code, intptr_t, intptr_t)
{
    gAudioEvents.push_back(code);
}

class MediaAvExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are defaults for the fixture. Several tests replace them after InitDll and expect
        // the new value to apply, so the library has to read them when it builds a graph or checks
        // a device.
        setenv("MEDIAWEAVE_AUDIO_SINK", ("wav:" + sinkWav).c_str(), 1);
        setenv("MEDIAWEAVE_VIDEO_SINK", "appsink", 1);
        setenv("MEDIAWEAVE_MIC_SOURCE", "tone:700", 1);
        {
            // gPosts outlives a single test, so posts left by an earlier one are dropped before
            // the poster is installed.
            std::lock_guard<std::mutex> g(gPosts.m);
            gPosts.seen.clear();
        }
        SetNotifyPoster(&TPosts::Post, &gPosts);
        ASSERT_EQ(SetBindAddress(mwtest::kPc), 0);
        ASSERT_EQ(InitDll(mwtest::VideoPort(), mwtest::AudioPort(), 25002, 25003, 720, 576, 8, 8, 2, 2), 0);
    }
    void TearDown() override
    {
        // The library is shut down before the poster is taken away, so a notification sent during
        // shutdown still finds its receiver.
        EXPECT_EQ(UnInitDll(), 0);
        SetNotifyPoster(nullptr, nullptr);
        for (const char *v : {"MEDIAWEAVE_AUDIO_SINK", "MEDIAWEAVE_VIDEO_SINK", "MEDIAWEAVE_MIC_SOURCE"})
            unsetenv(v);
    }
    static int32_t Open(uint32_t index, const char *peer, int video, int audio)
    {
        MwRect rect{0, 0, 352, 288};
        return OpenChannel(index, peer, video, audio, 1, 1, 0, &rect, kNotifyTarget, kNotifyMessage);
    }

    // dir has to be declared before sinkWav, whose initialiser uses it.
    TTempDir dir;
    std::string sinkWav = dir.File("played.wav");
};

}  // namespace

// Sends 40 packets of rising loudness and checks the meter, the WAV file and the end-of-stream
// notice. Three packets stay in reserve, so 37 are expected in the file.
TEST_F(MediaAvExports, ReceivedToneIsPlayedMeteredAndOnlyFromThePeer)
{
    ASSERT_EQ(Open(0, mwtest::kDoor, 0, 1), 0);
    EXPECT_EQ(GetChannelVolume(0), -500) << "the initial volume";
    struct VolumeCase {
        int32_t set, read;
    } volumes[] = {{-20000, -10000}, {100, 0}, {-2000, -2000}, {0, 0}};
    // Values are limited to the range from -10000 to 0. The table ends at 0, the top of the range,
    // so that the sample-exact comparison later on runs at that volume.
    for (const VolumeCase &v : volumes) {
        EXPECT_EQ(SetChannelVolume(0, v.set), 0);
        EXPECT_EQ(GetChannelVolume(0), v.read) << "set " << v.set;
    }
    EXPECT_EQ(GetChannleAudioTick(0), 0) << "nothing played yet";

    ASSERT_GE(StartChannelAudio(0), 0);
    EXPECT_EQ(StartChannelAudio(0), -1) << "already running";

    constexpr int kPackets = 40;
    const std::vector<int16_t> tone = RisingTone(kPackets);
    const std::vector<int16_t> loud(64, 20000);
    mediaclips::Sender door(mwtest::kDoor), stranger(mwtest::kOtherDevice);
    ASSERT_TRUE(door.ok() && stranger.ok());
    for (int k = 0; k < kPackets; ++k) {
        ASSERT_TRUE(door.Send(mwtest::kPc, mwtest::AudioPort(),
                              AudioDatagram(uint16_t(k + 1), &tone[size_t(k) * 64])));
        // One loud packet from another address in mid-stream, with a sequence number far ahead. If
        // it were accepted, it would show up in the played samples.
        if (k == 10)
            stranger.Send(mwtest::kPc, mwtest::AudioPort(), AudioDatagram(500, loud.data()));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // The last three packets stay in reserve; the one before them is the last
    // played, and the meter shows its level.
    const int lastPlayed = kPackets - 4;
    const std::vector<int16_t> lastBlock = Companded(&tone[size_t(lastPlayed) * 64], 64);
    EXPECT_TRUE(WaitUntil([&] { return GetChannelAudioVT(0) == Level(lastBlock); }, mwtest::kPatience))
        << "meter " << GetChannelAudioVT(0) << ", formula " << Level(lastBlock);
    EXPECT_NE(GetChannleAudioTick(0), 0);

    EXPECT_EQ(StopChannelAudio(0), 0);
    EXPECT_EQ(StopChannelAudio(0), 0) << "not running";
    const std::vector<int16_t> played = ReadWavSamples(sinkWav);
    // 37 packets of 64 samples make 2368. The sizes are compared separately, so a failure prints
    // two numbers and not two long sample lists.
    const std::vector<int16_t> expected = Companded(tone.data(), size_t(kPackets - 3) * 64);
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected)
        << "the sink holds the decoded packets in order, and nothing of the stranger";

    // The stop ended the stream: the host is told (message + 1) and drains it.
    EXPECT_TRUE(WaitUntil([] { return gPosts.Count(kNotifyMessage + 1) > 0; }, mwtest::kPatience));
    // The refused call must not use up the queued events: the next one still has to find
    // MW_EC_COMPLETE.
    EXPECT_EQ(HandleAudioEvent(0, nullptr), MW_E_POINTER);
    gAudioEvents.clear();
    EXPECT_EQ(HandleAudioEvent(0, RecordEvent), 0);
    EXPECT_NE(std::find(gAudioEvents.begin(), gAudioEvents.end(), MW_EC_COMPLETE), gAudioEvents.end());
    EXPECT_EQ(gPosts.Count(kNotifyMessage), 0u) << "no video graph, no video message";

    EXPECT_GE(StartChannelAudio(0), 0) << "a stopped graph starts again";
    EXPECT_EQ(CloseChannel(0), 0) << "closing with the audio running";
}

TEST_F(MediaAvExports, AudioGraphThatCouldNotBeBuilt)
{
    // Set before Open, because the audio graph is built while the channel opens. The checks that
    // follow pin down what each call answers for a channel without an audio graph.
    setenv("MEDIAWEAVE_AUDIO_SINK", "no-such-sink", 1);
    ASSERT_EQ(Open(1, mwtest::kDoor, 0, 1), 0) << "a failed graph does not fail the open";
    EXPECT_EQ(StartChannelAudio(1), -1);
    EXPECT_EQ(StopChannelAudio(1), 0);
    EXPECT_EQ(GetChannelVolume(1), -1);
    EXPECT_EQ(SetChannelVolume(1, -100), 0);
    EXPECT_EQ(GetChannelAudioVT(1), 0);
    EXPECT_EQ(HandleAudioEvent(1, RecordEvent), MW_E_UNEXPECTED);
    EXPECT_EQ(CheckAudioRender(), 0);
    setenv("MEDIAWEAVE_AUDIO_SINK", "fake", 1);
    EXPECT_EQ(CheckAudioRender(), 1);
    EXPECT_STREQ(GetMissingPackage(), "");
}

TEST_F(MediaAvExports, MicrophoneFromAWavFileReachesEveryDeviceWithOneSequence)
{
    constexpr size_t kSamples = 6400;  // 0.8 s, 100 packets
    constexpr double kAmplitude = 8000;
    const std::vector<int16_t> tone = Tone(kSamples, 1000, kAmplitude);
    const std::string wav = dir.File("mic.wav");
    WriteWav(wav, tone);
    setenv("MEDIAWEAVE_MIC_SOURCE", ("wav:" + wav).c_str(), 1);
    EXPECT_EQ(CheckMicCapture(), 1);
    EXPECT_EQ(GetMICVolume(), -1) << "no microphone yet";
    // With no microphone the value is refused and not remembered: after the start the volume reads
    // 1000, not 500.
    EXPECT_EQ(SetMICVolume(500), 1);

    // Both receivers exist before the first start, so no packet is lost. Each is later expected to
    // hold all 100 packets, which requires channel 1 to join before the first one goes out.
    mediaclips::Receiver door(mwtest::kDoor, mwtest::AudioPort()),
        other(mwtest::kOtherDevice, mwtest::AudioPort());
    ASSERT_TRUE(door.ok() && other.ok());
    ASSERT_EQ(Open(0, mwtest::kDoor, 0, 0), 0);
    ASSERT_EQ(Open(1, mwtest::kOtherDevice, 0, 0), 0);
    ASSERT_GE(StartChannelMICAudio(0), 0);
    ASSERT_GE(StartChannelMICAudio(1), 0);
    EXPECT_GE(StartChannelMICAudio(1), 0) << "a second start of the same channel";
    EXPECT_EQ(GetMICVolume(), 1000);

    const auto atDoor = Collect(door, 1500);
    // These packets queued up in the socket during the first Collect, so a short wait is enough.
    const auto atOther = Collect(other, 300);
    ASSERT_EQ(atDoor.size(), kSamples / 64);
    for (size_t i = 0; i < atDoor.size(); ++i) {
        ASSERT_EQ(atDoor[i].sequence, i + 1) << "rising from 1";
        for (size_t k = 0; k < 64; ++k) {
            const int x = tone[i * 64 + k];
            // The bound follows from mu-law: its steps grow with the sample's size plus a bias of
            // 132, and half a step is at most 1/32 of that sum. For 8000 the limit is 8132 / 32 +
            // 1 = 255.
            ASSERT_LE(std::abs(atDoor[i].samples[k] - x), (std::abs(x) + 132) / 32 + 1)
                << "packet " << i << " sample " << k;
        }
    }
    ASSERT_EQ(atOther.size(), atDoor.size()) << "one packet each, not one per start";
    for (size_t i = 0; i < atOther.size(); ++i) {
        EXPECT_EQ(atOther[i].sequence, atDoor[i].sequence);
        EXPECT_EQ(atOther[i].samples, atDoor[i].samples);
    }
    // The mean absolute value of a sine is 2/pi times its amplitude: about 5093 for 8000, with 400
    // allowed either way.
    EXPECT_NEAR(GetChannelAudioCapVT(0), 2 * kAmplitude / M_PI, kAmplitude * 0.05);
    EXPECT_EQ(GetChannelAudioCapVT(1), GetChannelAudioCapVT(0)) << "one meter for every channel";
    EXPECT_EQ(GetChannelAudioCapVT(7), 0) << "empty slot";
    EXPECT_EQ(SetMICVolume(700), 0);
    EXPECT_EQ(GetMICVolume(), 700);
}

// Follows two destinations of one endless microphone tone through stop, restart, close and change
// of address. The pattern repeats: drain what was still under way, then require silence for a
// longer while.
TEST_F(MediaAvExports, TheLastStopStopsTheMicrophoneAndAClosedChannelHearsNoMore)
{
    mediaclips::Receiver door(mwtest::kDoor, mwtest::AudioPort()),
        other(mwtest::kOtherDevice, mwtest::AudioPort()), camera(mwtest::kCamera, mwtest::AudioPort());
    ASSERT_TRUE(door.ok() && other.ok() && camera.ok());
    ASSERT_EQ(Open(0, mwtest::kDoor, 0, 0), 0);
    ASSERT_EQ(Open(1, mwtest::kOtherDevice, 0, 0), 0);
    ASSERT_GE(StartChannelMICAudio(0), 0);
    ASSERT_GE(StartChannelMICAudio(1), 0);
    // The tone has no end, so the count limits the call; without it, Collect would run on towards
    // its default of 100000 packets.
    ASSERT_EQ(Collect(door, 2000, 20).size(), 20u);
    ASSERT_EQ(Collect(other, 2000, 20).size(), 20u);

    EXPECT_EQ(StopChannelMICAudio(0), 0);
    Collect(door, 100);  // what was on the way
    EXPECT_TRUE(Collect(door, 300).empty()) << "a stopped channel's peer";
    const auto stillSent = Collect(other, 1000, 10);
    ASSERT_EQ(stillSent.size(), 10u) << "one destination is left";
    EXPECT_EQ(StopChannelMICAudio(1), 0);
    Collect(other, 100);
    EXPECT_TRUE(Collect(other, 300).empty()) << "no destination left";

    // Started again, the graph runs on with the same sequence.
    ASSERT_GE(StartChannelMICAudio(1), 0);
    const auto again = Collect(other, 2000, 5);
    ASSERT_EQ(again.size(), 5u);
    // Greater, not exactly one more: packets sent between the last one collected and the stop were
    // drained and not counted.
    EXPECT_GT(again.front().sequence, stillSent.back().sequence);

    // Closing without a stop takes the channel's destination with it.
    EXPECT_EQ(CloseChannel(1), 0);
    Collect(other, 100);
    EXPECT_TRUE(Collect(other, 400).empty()) << "microphone packets after CloseChannel";

    // So does a change of address; the new peer hears nothing until a start.
    ASSERT_GE(StartChannelMICAudio(0), 0);
    ASSERT_EQ(Collect(door, 2000, 5).size(), 5u);
    EXPECT_EQ(SetChannelIP(0, mwtest::kCamera), 0);
    Collect(door, 100);
    EXPECT_TRUE(Collect(door, 300).empty()) << "the former peer";
    // The old destination is removed, not redirected: the camera gets packets only after the next
    // StartChannelMICAudio.
    EXPECT_TRUE(Collect(camera, 300).empty()) << "the new peer before a start";
    ASSERT_GE(StartChannelMICAudio(0), 0);
    EXPECT_EQ(Collect(camera, 2000, 5).size(), 5u);
}

TEST_F(MediaAvExports, NoCaptureDeviceFailsTheMicrophoneStart)
{
    setenv("MEDIAWEAVE_MIC_SOURCE", "none", 1);
    EXPECT_EQ(CheckMicCapture(), 0);
    ASSERT_EQ(Open(0, mwtest::kDoor, 0, 0), 0);
    EXPECT_EQ(StartChannelMICAudio(0), MW_E_NO_CAPTURE_DEVICE);
    EXPECT_EQ(GetMICVolume(), -1);
    EXPECT_EQ(GetChannelAudioCapVT(0), 0);
    EXPECT_EQ(StopChannelMICAudio(0), 0);
    EXPECT_EQ(BeginChannelRecord(0, dir.File("none.avi").c_str()), 1) << "nothing runs";
}

TEST_F(MediaAvExports, RecordingHoldsVideoAndBothAudioStreamsAsReceived)
{
    setenv("MEDIAWEAVE_AUDIO_SINK", "fake", 1);
    const mwtest::Clip &clip = mwtest::LoadClip("main");
    // As many frames are needed as kFrames sends further down.
    ASSERT_GE(clip.frames.size(), 30u);
    const std::string path = dir.File("call.avi");

    ASSERT_EQ(Open(0, mwtest::kDoor, 1, 1), 0);
    EXPECT_EQ(BeginChannelRecord(0, path.c_str()), 1) << "nothing runs yet";
    EXPECT_FALSE(std::filesystem::exists(path)) << "and no file is made";
    ASSERT_EQ(StartChannelVideo(0), 0);
    ASSERT_GE(StartChannelAudio(0), 0);
    ASSERT_GE(StartChannelMICAudio(0), 0);
    mediaclips::Receiver door(mwtest::kDoor, mwtest::AudioPort());  // the microphone's destination
    ASSERT_TRUE(door.ok());
    // A path that cannot be created must leave the channel not recording, or the valid begin that
    // follows would be refused as a second one.
    EXPECT_EQ(BeginChannelRecord(0, dir.File("missing/dir/x.avi").c_str()), 1) << "cannot create";
    ASSERT_EQ(BeginChannelRecord(0, path.c_str()), 0) << "the refused begin left nothing behind";
    EXPECT_EQ(BeginChannelRecord(0, dir.File("second.avi").c_str()), 1) << "already recording";
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.avi")));

    // The device sends its audio while the video frames go out.
    std::atomic<bool> stop{false};
    // Until the join there may only be EXPECT checks: an ASSERT would return from the test with
    // the thread still joinable, and destroying it then ends the program.
    std::thread audio([&] {
        mediaclips::Sender sender(mwtest::kDoor);
        const std::vector<int16_t> block = Tone(64, 500, 6000);
        for (uint16_t seq = 1; !stop; ++seq) {
            sender.Send(mwtest::kPc, mwtest::AudioPort(), AudioDatagram(seq, block.data()));
            // 64 samples last 8 ms, so the audio arrives at roughly its natural pace.
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    });
    // A frame is recorded before it is shown: once the tap has seen every
    // frame but the three of the jitter reserve, the recording holds them.
    static std::atomic<int> shown;
    shown = 0;
    SetVideoFrameTap([](void *, int32_t, const MwVideoFrame *) { ++shown; }, nullptr);
    constexpr int kFrames = 30;
    mediaclips::Sender video(mwtest::kDoor);
    mwtest::SendSchedule(video, mwtest::kPc, mwtest::VideoPort(),
                         mwtest::BuildSchedule(clip, 0, kFrames, 1, {}), 40,
                         mwtest::PaceOnShown([] { return shown.load(); }, mwtest::FrameRange(0, kFrames)));
    EXPECT_TRUE(WaitUntil([] { return shown >= kFrames - 3; }, mwtest::kPatience))
        << shown << " frames shown";
    SetVideoFrameTap(nullptr, nullptr);
    EXPECT_EQ(StopChannelRecord(0), 0);
    EXPECT_EQ(StopChannelRecord(0), 0) << "not recording";
    stop = true;
    audio.join();

    // The file is probed only after StopChannelRecord. Of the three streams, the first is video
    // and the other two are the received audio and the microphone.
    const auto streams = Probe(path);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].Type, "video");
    EXPECT_EQ(streams[0].Title, "video");
    EXPECT_EQ(streams[0].Codec, "mpeg4");
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(streams[i].Type, "audio");
        EXPECT_EQ(streams[i].Codec, "pcm_s16le");
        EXPECT_EQ(streams[i].Rate, "8000");
    }
    EXPECT_EQ(streams[1].Title, "audio 1");
    EXPECT_EQ(streams[2].Title, "audio 2");

    // The recorded frames are the frames sent, in order, from the first key
    // frame; three stay in the jitter reserve at the end.
    const auto md5 = VideoFrameMd5(path);
    const auto keys = VideoKeyFlags(path);
    ASSERT_EQ(keys.size(), md5.size());
    ASSERT_GE(md5.size(), 20u);
    // The 30 frames sent, less the three in reserve, leave at most 27.
    EXPECT_LE(md5.size(), size_t(kFrames - 3));
    size_t next = 0;
    for (size_t i = 0; i < md5.size(); ++i) {
        // Walks forward through the sent frames to the one with the same hash. Gaps are allowed:
        // 0, 1, 3 passes by skipping 2. A frame that is repeated or out of order drives next to 30
        // and fails the assertion.
        while (next < size_t(kFrames) && Md5(clip.frames[next].data) != md5[i].second)
            ++next;
        ASSERT_LT(next, size_t(kFrames)) << "recorded frame " << i << " was never sent (or out of order)";
        EXPECT_EQ(md5[i].first, clip.frames[next].data.size());
        EXPECT_EQ(keys[i], clip.frames[next].key) << "frame " << next;
        ++next;
    }
    EXPECT_TRUE(keys.front()) << "the file starts at a key frame";
    EXPECT_EQ(std::set<bool>(keys.begin(), keys.end()).size(), 2u) << "key and other frames both seen";
}

/*
 * Plays numbered mu-law packets through the audio player and checks the samples, levels, volume
 * and states that come out. Packets enter the shared processor with OnPacket, the running player
 * takes blocks from it, and a sink named in the environment receives them. A wav sink leaves a
 * file to compare sample by sample, while the fake sink serves where only state or volume counts.
 * A playing test sets the sink, builds, resets the processor, runs, feeds packets, waits until
 * only the reserve is queued, and stops before it reads the file.
 */
#include "audio_player.h"

#include "audio_processor.h"
#include "audio_test_support.h"
#include "waituntil.h"
#include "g711.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Gives each packet its own run of codes, seq * 7 + i modulo 256: packet 1 starts at code 7,
// packet 2 at 14. A lost, repeated or swapped block therefore shows up as wrong samples.
std::vector<uint8_t> Packet(uint16_t seq)
{
    std::vector<uint8_t> p(kAudioPacketBytes);
    MediaPacketHeader h;
    h.type = 1;
    h.sequence = seq;
    h.total = 64;
    h.fragmentCount = 1;
    h.fragmentIndex = 1;
    h.fragmentSize = 64;
    WriteMediaHeader(h, p.data());
    for (int i = 0; i < 64; ++i)
        p[kMediaHeaderSize + i] = static_cast<uint8_t>(seq * 7 + i);
    return p;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void UseSink(const std::string &v) { ::setenv(kAudioSinkEnv, v.c_str(), 1); }
    // The variable belongs to the whole process, so a sink left set would carry over into the next
    // test.
    void TearDown() override { ::unsetenv(kAudioSinkEnv); }
    TTempDir Dir;
    // Lives in the fixture, so it outlasts the player that each test creates on its own stack and
    // that draws blocks from it.
    TAudioProcessor Proc;
};

}  // namespace

TEST_F(AudioPlayerTest, PlaysEveryBlockBeyondTheReserveToTheSink)
{
    const std::string wav = Dir.File("out.wav");
    UseSink("wav:" + wav);
    TAudioPlayer player(Proc);
    EXPECT_EQ(player.Run(), -1) << "not built";
    ASSERT_EQ(player.Build(), kMediaOk);
    ASSERT_EQ(player.State(), TAudioPlayer::kStateStopped);
    player.SetVolume(0);  // unity gain: the file holds the decoded samples
    Proc.Reset();
    const int32_t r = player.Run();
    ASSERT_GE(r, 0);
    EXPECT_EQ(player.State(), TAudioPlayer::kStateRunning);
    EXPECT_EQ(player.Run(), -1) << "already running";

    const int packets = 20;
    for (int s = 1; s <= packets; ++s)
        ASSERT_TRUE(Proc.OnPacket(Packet(static_cast<uint16_t>(s)).data(), kAudioPacketBytes));
    // The queue stands still at the reserve once the feed has taken 20 - 3 = 17 blocks. Stopping
    // before that point would leave the file short.
    ASSERT_TRUE(
        WaitUntil([&] { return Proc.QueuedCount() == TAudioProcessor::kReserve; }, std::chrono::seconds(5)));
    EXPECT_NE(player.Tick(), 0u);
    ASSERT_EQ(player.Stop(), kMediaOk);
    EXPECT_EQ(player.State(), TAudioPlayer::kStateStopped);

    const std::vector<int16_t> got = ReadWavSamples(wav);
    ASSERT_EQ(got.size(), static_cast<size_t>(packets - TAudioProcessor::kReserve) * 64);
    // Keeps the decoded block of packet 17 after the loop, which the level check below needs.
    int16_t last[64];
    for (int s = 1; s <= packets - TAudioProcessor::kReserve; ++s) {
        const auto p = Packet(static_cast<uint16_t>(s));
        MuLawDecodeBlock(p.data() + kMediaHeaderSize, last, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(got[(s - 1) * 64 + i], last[i]) << "packet " << s << " sample " << i;
    }
    EXPECT_EQ(player.Level(), AudioBlockLevel(last, 128)) << "level of the last block played";

    bool complete = false;
    // The handler may be called for several events, so the flag is accumulated and not overwritten
    // by a later code.
    EXPECT_EQ(player.DrainEvents([&](int32_t code, int32_t, int32_t) {
        complete = complete || code == kMediaEventComplete;
    }),
              kMediaOk);
    EXPECT_TRUE(complete) << "the end of the stream is reported";
    EXPECT_EQ(player.DrainEvents(nullptr), kMediaPointer);

    // A second run after a reset plays again.
    Proc.Reset();
    ASSERT_GE(player.Run(), 0);
    for (int s = 1; s <= 5; ++s)
        Proc.OnPacket(Packet(static_cast<uint16_t>(s)).data(), kAudioPacketBytes);
    ASSERT_TRUE(
        WaitUntil([&] { return Proc.QueuedCount() == TAudioProcessor::kReserve; }, std::chrono::seconds(5)));
    ASSERT_EQ(player.Stop(), kMediaOk);
    // Five packets less the reserve of three give two blocks. The file holds just these 128
    // samples, so the second run replaced the 1088 of the first and did not append to them.
    EXPECT_EQ(ReadWavSamples(wav).size(), 2u * 64);
}

TEST_F(AudioPlayerTest, VolumeIsClampedAndAppliedAsGain)
{
    struct Case {
        int32_t Set, Read;
        double Gain;
    };
    // Volume is in hundredths of a decibel and the gain is 10^(v / 2000): -500 gives 10^-0.25 =
    // 0.5623413. At -10000 the formula would give 0.00001, which is outside the tolerance of 1e-6,
    // so the bottom of the range has to be true silence. Values outside -10000 to 0 are clamped.
    const Case cases[] = {
        {0, 0, 1.0},           {-2000, -2000, 0.1},   {-500, -500, 0.5623413},
        {-10000, -10000, 0.0}, {-20000, -10000, 0.0}, {300, 0, 1.0},
    };
    UseSink("fake");
    TAudioPlayer player(Proc);
    EXPECT_EQ(player.GetVolume(), -1) << "no volume control before the build";
    EXPECT_EQ(player.StoredVolume(), TAudioPlayer::kDefaultVolume);
    ASSERT_EQ(player.Build(), kMediaOk);
    EXPECT_EQ(player.GetVolume(), TAudioPlayer::kDefaultVolume) << "the stored volume from the build on";
    for (const Case &c : cases) {
        EXPECT_NEAR(TAudioPlayer::CentiDbToGain(c.Set), c.Gain, 1e-6) << c.Set;
        EXPECT_EQ(player.SetVolume(c.Set), kMediaOk);
        EXPECT_EQ(player.GetVolume(), c.Read) << c.Set;
        EXPECT_EQ(player.StoredVolume(), c.Read) << c.Set;
    }
}

TEST_F(AudioPlayerTest, StoredVolumeScalesThePlayedSamples)
{
    const std::string wav = Dir.File("quiet.wav");
    UseSink("wav:" + wav);
    TAudioPlayer player(Proc);
    // Set before the build on purpose: the value has to be stored and then applied to the graph
    // built later. The gain is 10^(-0.301), or 0.50003.
    player.SetVolume(-602);  // about half
    ASSERT_EQ(player.Build(), kMediaOk);
    Proc.Reset();
    ASSERT_GE(player.Run(), 0);
    for (int s = 1; s <= 8; ++s)
        Proc.OnPacket(Packet(static_cast<uint16_t>(s)).data(), kAudioPacketBytes);
    ASSERT_TRUE(
        WaitUntil([&] { return Proc.QueuedCount() == TAudioProcessor::kReserve; }, std::chrono::seconds(5)));
    player.Stop();
    const auto got = ReadWavSamples(wav);
    ASSERT_EQ(got.size(), 5u * 64);
    int16_t ref[64];
    const auto p = Packet(1);
    MuLawDecodeBlock(p.data() + kMediaHeaderSize, ref, 64);
    // Compares the first block only. The margin is one percent of the sample plus 2 for rounding,
    // so a reference of 10000 may be off by 102.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(got[i], ref[i] * 0.5, std::abs(ref[i]) * 0.01 + 2) << i;
}

TEST_F(AudioPlayerTest, StopEndsAWaitingStreamAndReleaseForgetsTheGraph)
{
    UseSink("fake");
    TAudioPlayer player(Proc);
    EXPECT_EQ(player.DrainEvents([](int32_t, int32_t, int32_t) {}), kMediaUnexpected);
    ASSERT_EQ(player.Build(), kMediaOk);
    Proc.Reset();
    ASSERT_GE(player.Run(), 0);
    // Nothing arrives: the feed waits without a time limit; stop must end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(player.Stop(), kMediaOk);
    // Stopping the player stops the processor too, which is why Proc.Reset comes before each run.
    EXPECT_TRUE(Proc.Stopped());
    EXPECT_EQ(player.Stop(), kMediaOk) << "stopping a stopped graph";
    player.Release();
    EXPECT_EQ(player.State(), TAudioPlayer::kStateNotBuilt);
    EXPECT_EQ(player.GetVolume(), -1);
}

TEST_F(AudioPlayerTest, CheckAnswersForTheConfiguredSink)
{
    UseSink("fake");
    const TMediaCheck c = TAudioPlayer::Check();
    EXPECT_TRUE(c.Ok) << c.Detail;
    EXPECT_TRUE(c.MissingPackage.empty());
    // The sink is looked up again on each check, so the changed variable gives a different answer
    // within the same process.
    UseSink("nosuchsinkelement");
    const TMediaCheck bad = TAudioPlayer::Check();
    EXPECT_FALSE(bad.Ok);
}

// The console's sound players on the fake audio sink: once and looped
// sounds, stopping, files that cannot be played, and the alarm player
// beside the shared one.
#include "waveplayer.h"

#include "audio_test_support.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <QString>

#include <sched.h>

using namespace std::chrono_literals;

namespace {

class WavePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(FDir.Path.empty());
        // A fifth of a second of tone, so that a loop comes round quickly.
        WriteWav(FDir.File("short.wav"), Tone(1600, 440, 8000));
        WriteWav(FDir.File("long.wav"), Tone(8000 * 30, 440, 8000));
        std::ofstream(FDir.File("damaged.wav"), std::ios::binary) << "RIFF\x10\0\0\0WAVEfmt garbage";
    }
    void TearDown() override
    {
        StopWave();
        StopAlarmWave();
    }
    QString File(const char *name) const { return QString::fromStdString(FDir.File(name)); }

    TTempDir FDir;
};

TEST_F(WavePlayer, PlaysOnceOrLoopedUntilStopped)
{
    TWavePlayer &shared = SharedWavePlayer();
    PlayWave(File("short.wav"), false);
    ASSERT_TRUE(shared.IsPlaying());
    EXPECT_TRUE(WaitUntil([&] { return !shared.IsPlaying(); }, 5s)) << "a sound played once ends";
    EXPECT_EQ(shared.LoopsDone(), 0);

    PlayWave(File("short.wav"), true);
    ASSERT_TRUE(WaitUntil([&] { return shared.LoopsDone() >= 2; }, 5s));
    EXPECT_TRUE(shared.IsPlaying());
    StopWave();
    EXPECT_FALSE(shared.IsPlaying());
    EXPECT_TRUE(shared.CurrentFile().isEmpty());
}

// A short sound looped, stopped and started again, as alarms come and go:
// the passes must follow one another and the stop must never hang.
TEST_F(WavePlayer, ShortLoopsComeRoundAndStopCleanly)
{
    // On one core, as on a loaded machine, where a pass can end while the
    // last one is still being shut down.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    TWavePlayer &shared = SharedWavePlayer();
    for (int round = 0; round < 15; ++round) {
        ASSERT_TRUE(shared.Play(File("short.wav"), true)) << round;
        ASSERT_TRUE(WaitUntil([&] { return shared.LoopsDone() >= 1 + round % 3; }, 5s)) << round;
        EXPECT_TRUE(shared.IsPlaying()) << round;
        StopWave();
    }
    sched_setaffinity(0, sizeof all, &all);
}

TEST_F(WavePlayer, UnplayableFilesLeaveTheCurrentSoundAlone)
{
    TWavePlayer &shared = SharedWavePlayer();
    PlayWave(File("long.wav"), true);
    ASSERT_TRUE(shared.IsPlaying());
    for (const char *bad : {"missing.wav", "damaged.wav"}) {
        EXPECT_FALSE(shared.Play(File(bad), false)) << bad;
        EXPECT_TRUE(shared.IsPlaying()) << bad;
        EXPECT_EQ(shared.CurrentFile(), File("long.wav")) << bad;
    }
    EXPECT_FALSE(shared.Play(QString(), true));
    EXPECT_FALSE(shared.Play(File(""), true)) << "a folder is no sound";
    EXPECT_TRUE(shared.IsPlaying());

    // A sound that plays takes the player over.
    EXPECT_TRUE(shared.Play(File("short.wav"), true));
    EXPECT_EQ(shared.CurrentFile(), File("short.wav"));
}

TEST_F(WavePlayer, AlarmSoundsLeaveARingingCallAlone)
{
    PlayWave(File("long.wav"), true);
    PlayAlarmWave(File("short.wav"), true);
    EXPECT_TRUE(AlarmWavePlayer().IsPlaying());
    StopAlarmWave();
    EXPECT_FALSE(AlarmWavePlayer().IsPlaying());
    EXPECT_TRUE(SharedWavePlayer().IsPlaying());
    EXPECT_EQ(SharedWavePlayer().CurrentFile(), File("long.wav"));
}

}  // namespace

/*
 * Checks the command filter's duplicate test without waiting for real time. The fixture installs a
 * hand-set tick clock around each test, and a test writes FNow before the IsNew call that is to
 * see it. This lets the 3000 ms limit, the tick wrap and the limit on keys be tried with exact
 * numbers.
 */
#include "dwcmdfilter.h"

#include "utils.h"

#include <gtest/gtest.h>

namespace {
class FakeClock : public TickClock {
public:
    uint32_t Now() const override { return FNow; }
    uint32_t FNow = 0;
};

class CmdFilterTest : public ::testing::Test {
protected:
    void SetUp() override { SetTickClock(&FClock); }
    // FClock dies with the fixture, so the installed pointer to it is cleared first.
    void TearDown() override { SetTickClock(nullptr); }
    FakeClock FClock;
};
}  // namespace

TEST_F(CmdFilterTest, RepeatWithinTheWindowIsADuplicateAndTheFirstSightingStays)
{
    TDWCommandFilter f;
    FClock.FNow = 1000;
    EXPECT_TRUE(f.IsNew("127.0.0.10", 517));
    FClock.FNow = 3000;
    EXPECT_FALSE(f.IsNew("127.0.0.10", 517));
    EXPECT_TRUE(f.IsNew("127.0.0.11", 517));  // another sender
    EXPECT_TRUE(f.IsNew("127.0.0.10", 518));  // another id
    FClock.FNow = 4000;
    EXPECT_FALSE(f.IsNew("127.0.0.10", 517));  // exactly 3000 ms: not more than
    FClock.FNow = 4500;
    EXPECT_TRUE(f.IsNew("127.0.0.10", 517));
    // 3600 ms after the first sighting at 1000, though only 100 ms after the accepted call at
    // 4500.
    FClock.FNow = 4600;
    EXPECT_TRUE(f.IsNew("127.0.0.10", 517));  // the stored tick was not renewed
}

TEST_F(CmdFilterTest, WindowSurvivesTheTickWrap)
{
    TDWCommandFilter f;
    FClock.FNow = 0xFFFFFF00u;
    EXPECT_TRUE(f.IsNew("127.0.0.10", 1));
    FClock.FNow = 0x00000100u;  // 512 ms later, across the wrap
    EXPECT_FALSE(f.IsNew("127.0.0.10", 1));
}

TEST_F(CmdFilterTest, OnlyTwentyKeysAreRemembered)
{
    TDWCommandFilter f;
    for (uint16_t id = 1; id <= 21; ++id)
        EXPECT_TRUE(f.IsNew("127.0.0.10", id));
    EXPECT_EQ(f.Count(), 20);
    EXPECT_TRUE(f.IsNew("127.0.0.10", 1));    // forgotten, so new again
    EXPECT_FALSE(f.IsNew("127.0.0.10", 21));  // still known
    EXPECT_EQ(f.Count(), 20);
}

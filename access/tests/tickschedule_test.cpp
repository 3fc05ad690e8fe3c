// The batch sender's fixed-rate tick schedule on a clock the test moves.
#include "udpcmdbatch.h"

#include "testtickclock.h"

#include <gtest/gtest.h>

namespace {
class TickScheduleTest : public ::testing::TestWithParam<uint32_t> {
protected:
    TTestTickClock FClock;
};
}  // namespace

// Started at 1000 and just before the tick count wraps: the same steps.
TEST_P(TickScheduleTest, TicksAreDueAtStartPlusNPeriodsAndLateOnesAreSkippedNotDoubled)
{
    FClock.FNow = GetParam();
    TTickSchedule s(20);
    s.Start();
    struct Step {
        uint32_t At;  // ms since the start
        bool Due;
        uint32_t MsToNext;  // after the call
    };
    const Step steps[] = {
        {0, true, 20},                                    // the first tick at once
        {0, false, 20},                                   // once per tick, however often asked
        {19, false, 1},  {20, true, 20}, {41, true, 19},  // late by 1 ms: the next stays at 60, not 61
        {59, false, 1},                                   // a late tick does not push back the next
        {60, true, 20},  {135, true, 5},                  // 80, 100 and 120 missed: one tick, the next at 140
        {136, false, 4},                                  // the missed ones are not made up
        {140, true, 20},
    };
    for (const Step &step : steps) {
        FClock.FNow = GetParam() + step.At;
        EXPECT_EQ(s.Take(), step.Due) << "at " << step.At;
        EXPECT_EQ(s.MsToNext(), step.MsToNext) << "at " << step.At;
    }
    // A new start counts from its own time.
    FClock.FNow = GetParam() + 1003;
    s.Start();
    EXPECT_EQ(s.MsToNext(), 0u);
    EXPECT_TRUE(s.Take());
    FClock.FNow += 20;
    EXPECT_TRUE(s.Take());
}

INSTANTIATE_TEST_SUITE_P(Starts, TickScheduleTest, ::testing::Values(1000u, 0xFFFFFFF0u));

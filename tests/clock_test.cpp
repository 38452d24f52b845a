#include <gtest/gtest.h>

#include "os_Clock.h"

TEST(Clock, ElapsedTimeStampAdvancesTheStamp)
{
    uint64_t stamp = os_Clock::GetTimeStamp();
    os_Clock::GetElpasedTimeStamp(stamp);
    const uint64_t before = stamp;
    const uint64_t elapsed = os_Clock::GetElpasedTimeStamp(stamp);
    EXPECT_GT(elapsed, 0u);
    EXPECT_EQ(stamp, before + elapsed);
}

TEST(Clock, CalibratedAgainstTheMonotonicCounter)
{
    EXPECT_EQ(os_Clock::GetFrequency(), 1e9);
    EXPECT_GT(os_Clock::GetElpasedTimeStampPerMicrosecond(), 0);
    const double start = os_Clock::Now();
    EXPECT_GT(os_Clock::Now(), start - 1.0);
}

// A fake pair source: the time stamp runs at 3000 ticks per microsecond, the counter in nanoseconds.
struct FakeCounters {
    uint64_t nanoseconds = 0;
    uint64_t step;
    os_ClockReading operator()()
    {
        nanoseconds += step;
        const uint64_t ticks = nanoseconds * 3;
        return {ticks, nanoseconds, ticks};
    }
};

TEST(Clock, CalibrationAveragesPassesAndFailsToZero)
{
    EXPECT_EQ(os_Clock::Calibrate(FakeCounters{0, 250}, 0.001), 3000);
    // Every reading jumps past the 1001-microsecond window: no pass succeeds and the frequency stays 0.
    EXPECT_EQ(os_Clock::Calibrate(FakeCounters{0, 2000000}, 0.001), 0);
}

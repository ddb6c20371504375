/*
 * Checks the run clock: FormatClock takes a fraction of a day and shows it as
 * hours:minutes:seconds, dropping whole days and rounding to the millisecond before cutting the
 * seconds. Non-finite input shows zero, and the pass and fail panels show counters in decimal.
 * Timer1Test drives session.ClockTick on the session fixture and reads the last recorded host
 * operation as the panel text. Each tick adds one second to ElapsedTime and rewrites panel 0,
 * except while StartPending holds the clock still.
 */
#include "station/run_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/station/session_fixture.h"

namespace kx::test {
namespace {

struct ClockCase {
    double seconds;
    const char* text;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.seconds << " s";
}

class FormatClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(FormatClockTest, ShowsTimeOfDay) {
    // Seconds are divided by 86400 because FormatClock takes a fraction of a day, not a count of
    // seconds.
    EXPECT_EQ(FormatClock(GetParam().seconds / 86400.0), GetParam().text);
}

// 86400 s shows 0:00:00 and three days plus 61 s shows 0:01:01, because whole days are dropped.
// 1.9996 rounds to 2.000 s and shows 0:00:02, while 1.9994 rounds to 1.999 and is cut to 0:00:01.
// 86399.9996 rounds up into the next day.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatClockTest,
    ::testing::Values(ClockCase{0, "0:00:00"}, ClockCase{1, "0:00:01"}, ClockCase{59, "0:00:59"},
                      ClockCase{60, "0:01:00"}, ClockCase{3599, "0:59:59"},
                      ClockCase{3600, "1:00:00"}, ClockCase{36000 + 600 + 1, "10:10:01"},
                      ClockCase{86399, "23:59:59"}, ClockCase{86400, "0:00:00"},
                      ClockCase{86400 * 3 + 61, "0:01:01"},
                      // Rounded to the millisecond before the seconds are cut.
                      ClockCase{1.9994, "0:00:01"}, ClockCase{1.9996, "0:00:02"},
                      ClockCase{86399.9996, "0:00:00"}));

TEST(FormatClock, NonFiniteShowsZero) {
    EXPECT_EQ(FormatClock(std::numeric_limits<double>::quiet_NaN()), "0:00:00");
    EXPECT_EQ(FormatClock(std::numeric_limits<double>::infinity()), "0:00:00");
}

TEST(PanelTexts, CountersInDecimal) {
    EXPECT_EQ(PassPanelText(0), "pass: 0");
    EXPECT_EQ(PassPanelText(4), "pass: 4");
    EXPECT_EQ(FailPanelText(1234567), "fail: 1234567");
}

class Timer1Test : public SessionTest {
  protected:
    // Ticks `count` times and returns the last panel text written.
    std::string Tick(int count) {
        for (int i = 0; i < count; ++i) {
            session.ClockTick();
        }
        // An empty string comes back when nothing was recorded.
        return host.ops.empty() ? "" : host.ops.back();
    }
};

TEST_F(Timer1Test, ThreeTicksAfterRunStart) {
    state.ElapsedTime = kOneSecond;
    // The clock starts at one second, so one tick shows 2 s and two more show 4 s.
    EXPECT_EQ(Tick(1), "panel 0 time:0:00:02");
    EXPECT_EQ(Tick(2), "panel 0 time:0:00:04");
}

TEST_F(Timer1Test, HourAndDayBoundaries) {
    EXPECT_EQ(Tick(3599), "panel 0 time:0:59:59");
    EXPECT_EQ(Tick(1), "panel 0 time:1:00:00");
    // After the first 3600 ticks, 86399 - 3600 more reach 86399 s, the last second of the day.
    EXPECT_EQ(Tick(86399 - 3600), "panel 0 time:23:59:59");
    EXPECT_EQ(Tick(1), "panel 0 time:0:00:00");
}

TEST_F(Timer1Test, HundredThousandTicksKeepWholeSeconds) {
    for (int second = 1; second <= 100000; ++second) {
        session.ClockTick();
        // After 100000 ticks, 100000 % 86400 = 13600 s, which is 3:46:40, as checked after the
        // loop.
        const int s = second % 86400;
        char expected[32];
        std::snprintf(expected, sizeof expected, "panel 0 time:%d:%02d:%02d", s / 3600, s / 60 % 60,
                      s % 60);
        ASSERT_EQ(host.ops.back(), expected) << "after " << second << " ticks";
    }
    EXPECT_EQ(host.ops.back(), "panel 0 time:3:46:40");
    // A tolerance is used because adding kOneSecond 100000 times accumulates rounding error.
    EXPECT_NEAR(state.ElapsedTime, 100000.0 / 86400.0, 1e-9);
}

TEST_F(Timer1Test, HeldWhileStartPending) {
    state.ElapsedTime = 5 * kOneSecond;
    state.StartPending = true;
    Tick(3);
    EXPECT_TRUE(host.ops.empty());
    // While StartPending is set, ticks neither write a panel nor advance ElapsedTime.
    EXPECT_EQ(state.ElapsedTime, 5 * kOneSecond);
}

TEST(RunClock, OneSecondIsTheNearestDouble) {
    // kOneSecond is exactly the double nearest 1/86400, so one second formats as 0:00:01 without
    // rounding down.
    EXPECT_EQ(kOneSecond, 1.0 / 86400.0);
    StationState state;
    state.ElapsedTime = kOneSecond;
    EXPECT_EQ(ClockPanelText(state), "time:0:00:01");
}

}  // namespace
}  // namespace kx::test

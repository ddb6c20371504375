#include "serial/read_timer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kx {
namespace {

using kx::CommTimeouts;
using kx::ReadTimer;
using ms = std::chrono::milliseconds;

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// One step of a read: at At ms after the start, Have bytes have arrived
// (bytes arrive at the steps where Have grows).
struct Step {
    int at;
    std::size_t have;
    bool ended;
    int timeout;  // PollTimeoutMs right then, -1 none
};

struct TimerRow {
    const char* name;
    CommTimeouts timeouts;
    std::vector<Step> steps;
};

void PrintTo(const TimerRow& Row, std::ostream* Out) {
    *Out << Row.name;
}

class ReadTimerTest : public ::testing::TestWithParam<TimerRow> {};

TEST_P(ReadTimerTest, EndsWhereTheTimeoutsSay) {
    const auto start = ReadTimer::Clock::time_point{} + std::chrono::hours(1);
    ReadTimer timer(GetParam().timeouts, start);
    std::size_t had = 0;
    for (const Step& step : GetParam().steps) {
        const auto now = start + ms(step.at);
        if (step.have > had) timer.OnBytes(step.have, now);
        had = step.have;
        SCOPED_TRACE(step.at);
        EXPECT_EQ(timer.Ended(step.have, now), step.ended);
        EXPECT_EQ(timer.PollTimeoutMs(step.have, now), step.timeout);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadTimerTest,
    ::testing::Values(
        // The window's timeouts: silence is not timed before the first byte.
        TimerRow{"IntervalOnly",
                 {100, 0, 0, 0, 0},
                 {{0, 0, false, -1},
                  {5000, 0, false, -1},
                  {5000, 3, false, 100},
                  {5060, 7, false, 100},
                  {5159, 7, false, 1},
                  {5160, 7, true, 0}}},
        TimerRow{"FullBufferEndsAtOnce", {100, 0, 0, 0, 0}, {{1, 2048, true, 0}}},
        TimerRow{"NoTimeoutsWaitsForAFullBuffer",
                 {0, 0, 0, 0, 0},
                 {{0, 5, false, -1}, {100000, 5, false, -1}, {100001, 2048, true, 0}}},
        TimerRow{"TotalTimeoutEndsEmpty",
                 {0, 1, 48, 0, 0},
                 {{0, 0, false, 2096}, {2095, 0, false, 1}, {2096, 0, true, 0}}},
        TimerRow{"TotalTimeoutCapsTheInterval",
                 {100, 0, 50, 0, 0},
                 {{10, 1, false, 40}, {50, 1, true, 0}}},
        TimerRow{"ReturnWhatIsThere",
                 {kMax, 0, 0, 0, 0},
                 {{0, 0, false, -1}, {9000, 0, false, -1}, {9000, 1, true, 0}}},
        TimerRow{"WaitForFirstBytesOrConstant",
                 {kMax, kMax, 300, 0, 0},
                 {{0, 0, false, 300}, {299, 0, false, 1}, {300, 0, true, 0}}},
        TimerRow{"WaitForFirstBytesEndsOnThem", {kMax, kMax, 300, 0, 0}, {{20, 4, true, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShorterTimeoutTest, MinusOneMeansNone) {
    EXPECT_EQ(kx::ShorterTimeout(-1, -1), -1);
    EXPECT_EQ(kx::ShorterTimeout(-1, 50), 50);
    EXPECT_EQ(kx::ShorterTimeout(30, -1), 30);
    EXPECT_EQ(kx::ShorterTimeout(30, 50), 30);
}

}  // namespace
}  // namespace kx

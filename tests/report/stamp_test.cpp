// Record times read back as the bench's wall clock, and what is refused.
#include "report/stamp.h"

#include <gtest/gtest.h>

namespace kx::report {
namespace {

TEST(StampTest, ReadsTheRecordsTimesAsTheBenchClockShowedThem) {
    const auto stamp = ParseStamp("2026-12-13T23:59:58+08:00");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(DayText(stamp->Day()), "2026-12-13");
    EXPECT_EQ(stamp->Hour(), 23);
    EXPECT_EQ(stamp->offset_minutes, 480);
    EXPECT_EQ(WallText(stamp->wall), "2026-12-13 23:59:58");
    EXPECT_EQ(ParseStamp("2026-12-13T00:00:00-05:30")->offset_minutes, -330);
    EXPECT_EQ(ParseStamp("2026-12-13T00:00:00Z")->Hour(), 0);
    EXPECT_EQ(ParseDay("2026-12-13"), ParseStamp("2026-12-13T00:00:00Z")->Day());
}

TEST(StampTest, RefusesWhatTheStationNeverWrites) {
    for (const char* text : {"", "2026-12-13", "2026-12-13 10:11:12+08:00", "2026-02-30T10:11:12Z",
                             "2026-12-13T24:00:00Z", "2026-12-13T10:11:12+0800",
                             "2026-12-13T10:11:12+08:00 ", "2O26-12-13T10:11:12Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseStamp(text));
    }
}

TEST(StampTest, RunTimesAndDays) {
    EXPECT_EQ(ParseRunTime("0:00:45"), 45);
    EXPECT_EQ(ParseRunTime("1:02:03"), 3723);
    EXPECT_EQ(ParseRunTime("27:00:00"), 27 * 3600);
    for (const char* text : {"", "45", "0:60:00", "0:00:5", "-1:00:00", "1:00:00x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseRunTime(text));
    }
    EXPECT_EQ(DurationText(3723), "1:02:03");
    EXPECT_FALSE(ParseDay("2026-13-01"));
    EXPECT_EQ(DayText(*ParseDay("2024-02-29")), "2024-02-29");
}

}  // namespace
}  // namespace kx::report

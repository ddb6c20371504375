// Times with their UTC offset, run times, and log file names.
#include "records/record_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

namespace kx::records {
namespace {

using std::chrono::milliseconds;

// 2026-12-13 02:11:12.345 UTC.
const WallTime kMoment = std::chrono::system_clock::from_time_t(1797127872) + milliseconds(345);

class LocalZone {
  public:
    // POSIX TZ rules need no time-zone database. The tests set TZ before
    // any thread reads it.
    explicit LocalZone(const char* zone) {
        const char* old = ::getenv("TZ");  // NOLINT(concurrency-mt-unsafe)
        if (old != nullptr) old_ = old;
        hadOld_ = old != nullptr;
        ::setenv("TZ", zone, 1);  // NOLINT(concurrency-mt-unsafe)
        ::tzset();
    }
    ~LocalZone() {
        if (hadOld_) {
            ::setenv("TZ", old_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        } else {
            ::unsetenv("TZ");  // NOLINT(concurrency-mt-unsafe)
        }
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

  private:
    std::string old_;
    bool hadOld_ = false;
};

TEST(RecordNamesTest, LocalTimeCarriesItsOffset) {
    const struct {
        const char* zone;
        const char* iso;
        const char* day;
    } cases[] = {
        {"UTC0", "2026-12-13T02:11:12+00:00", "2026-12-13"},
        {"CST-8", "2026-12-13T10:11:12+08:00", "2026-12-13"},
        {"NST3:30", "2026-12-12T22:41:12-03:30", "2026-12-12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const LocalZone zone(c.zone);
        EXPECT_EQ(IsoLocalTime(kMoment), c.iso);
        EXPECT_EQ(LocalDay(kMoment), c.day);
        // The log's name is in UTC whatever the zone.
        EXPECT_EQ(LogFileName(kMoment, "KX818V2SN0000012345"),
                  "2026-12-13T02-11-12.345Z_KX818V2SN0000012345.log");
    }
}

TEST(RecordNamesTest, RunTimeInHoursMinutesSeconds) {
    EXPECT_EQ(RunTimeText(milliseconds(0)), "0:00:00");
    EXPECT_EQ(RunTimeText(milliseconds(45499)), "0:00:45");
    EXPECT_EQ(RunTimeText(milliseconds(45500)), "0:00:46");
    EXPECT_EQ(RunTimeText(milliseconds(3600000)), "1:00:00");
    EXPECT_EQ(RunTimeText(milliseconds(100LL * 3600000 + 61000)), "100:01:01");
}

TEST(RecordNamesTest, SerialNumberMadeSafeForFileName) {
    const struct {
        std::string serial;
        std::string safe;
    } cases[] = {
        {"KX818V2SN0000012345", "KX818V2SN0000012345"},
        {"", "no-serial"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"SN \"1\",2", "SN__1__2"},
        {"a\nb\rc\td", "a_b_c_d"},
        {"序", "___"},
        {std::string("S\0N", 3), "S_N"},
        {"C:\\x|y*z?<>", "C__x_y_z___"},
        {std::string(100, 'A'), std::string(64, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(SafeFileNamePart(c.serial), c.safe);
    }
    EXPECT_EQ(LogFileName(kMoment, "../x"), "2026-12-13T02-11-12.345Z_.._x.log");
}

// A fixture's name goes between the time and the serial number, made safe
// as the serial number is; without one the name is the one-unit station's.
TEST(RecordNamesTest, LogFileNameCarriesTheFixture) {
    const struct {
        const char* fixture;
        const char* serial;
        const char* name;
    } cases[] = {
        {"", "KX818V2SN0000012345", "2026-12-13T02-11-12.345Z_KX818V2SN0000012345.log"},
        {"left", "KX818V2SN0000012345", "2026-12-13T02-11-12.345Z_left_KX818V2SN0000012345.log"},
        {"right", "KX818V2SN0000012345", "2026-12-13T02-11-12.345Z_right_KX818V2SN0000012345.log"},
        {"../bay 2", "", "2026-12-13T02-11-12.345Z_.._bay_2_no-serial.log"},
        {"左", "SN1", "2026-12-13T02-11-12.345Z_____SN1.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(LogFileName(kMoment, c.serial, c.fixture), c.name);
    }
}

TEST(RecordNamesTest, DayFileNames) {
    EXPECT_TRUE(IsDayFileName("2026-12-13.csv"));
    EXPECT_FALSE(IsDayFileName("2026-12-13.csv~"));
    EXPECT_FALSE(IsDayFileName("2026-1-13.csv"));
    EXPECT_FALSE(IsDayFileName("notes.csv"));
}

}  // namespace
}  // namespace kx::records

// Times as the records write them, read back as the bench's own wall clock.
//
// A record's "2026-12-13T10:11:12+08:00" is kept as the bench's local time
// (the offset is parsed and set aside): the report counts a unit in the hour
// and on the day its bench's clock showed, as the day files themselves do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx::report {

// Seconds since 1970-01-01 00:00:00 of a wall clock, with no time zone.
using WallSeconds = std::int64_t;
// Days since 1970-01-01 of a wall clock.
using DayNumber = std::int64_t;

struct Stamp {
    WallSeconds wall = 0;
    int offset_minutes = 0;  // the UTC offset the record gave

    DayNumber Day() const;
    int Hour() const;  // 0..23
};

// "2026-12-13T10:11:12+08:00", "...-05:30" or "...Z"; nothing else.
std::optional<Stamp> ParseStamp(std::string_view text);

// "2026-12-13", a valid date only.
std::optional<DayNumber> ParseDay(std::string_view text);

// "H:MM:SS" (hours not limited, minutes and seconds below 60) in seconds.
std::optional<std::int64_t> ParseRunTime(std::string_view text);

std::string DayText(DayNumber day);        // "2026-12-13"
std::string WallText(WallSeconds wall);    // "2026-12-13 10:11:12"
std::string DurationText(std::int64_t s);  // "H:MM:SS"

}  // namespace kx::report

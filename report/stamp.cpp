#include "report/stamp.h"

#include <chrono>
#include <cstdio>

namespace kx::report {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Reads exactly count decimal digits at text[at...].
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

DayNumber FloorDiv(std::int64_t value, std::int64_t by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

}  // namespace

DayNumber Stamp::Day() const {
    return FloorDiv(wall, kSecondsPerDay);
}

int Stamp::Hour() const {
    return static_cast<int>((wall - Day() * kSecondsPerDay) / 3600);
}

std::optional<DayNumber> ParseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    if (!year || !month || !day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

std::optional<Stamp> ParseStamp(std::string_view text) {
    if (text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto day = ParseDay(text.substr(0, 10));
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    if (!day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    Stamp stamp;
    stamp.wall =
        *day * kSecondsPerDay + std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
    const std::string_view zone = text.substr(19);
    if (zone == "Z") return stamp;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
        return std::nullopt;
    }
    const auto zone_hours = Digits(zone, 1, 2);
    const auto zone_minutes = Digits(zone, 4, 2);
    if (!zone_hours || !zone_minutes || *zone_hours > 23 || *zone_minutes > 59) {
        return std::nullopt;
    }
    stamp.offset_minutes = (zone[0] == '-' ? -1 : 1) * (*zone_hours * 60 + *zone_minutes);
    return stamp;
}

std::optional<std::int64_t> ParseRunTime(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 6 || text.size() != colon + 6 ||
        text[colon + 3] != ':') {
        return std::nullopt;
    }
    const auto hours = Digits(text, 0, colon);
    const auto minutes = Digits(text, colon + 1, 2);
    const auto seconds = Digits(text, colon + 4, 2);
    if (!hours || !minutes || !seconds || *minutes > 59 || *seconds > 59) return std::nullopt;
    return std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60 + *seconds;
}

std::string DayText(DayNumber day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string WallText(WallSeconds wall) {
    const DayNumber day = FloorDiv(wall, kSecondsPerDay);
    const std::int64_t second = wall - day * kSecondsPerDay;
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return DayText(day) + time;
}

std::string DurationText(std::int64_t s) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return text;
}

}  // namespace kx::report

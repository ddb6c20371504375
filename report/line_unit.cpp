#include "report/line_unit.h"

#include <charconv>
#include <ctime>

#include "common/local_time.h"

namespace kx::report {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::optional<std::int64_t> Integer(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Seconds the system's calendar functions can take.
std::optional<Stamp> WallStamp(std::string_view text) {
    constexpr std::int64_t kLimit = std::int64_t{400000} * 366 * kSecondsPerDay;
    const auto seconds = Integer(text);
    if (!seconds || *seconds < -kLimit || *seconds > kLimit) return std::nullopt;
    return LocalStamp(*seconds);
}

}  // namespace

Stamp LocalStamp(std::int64_t seconds) {
    std::tm fields{};
    const long offset = kx::LocalTime(static_cast<std::time_t>(seconds), fields);
    return Stamp{seconds + offset, static_cast<int>(offset / 60)};
}

std::int64_t LocalDayStart(DayNumber day) {
    const std::int64_t wall = day * kSecondsPerDay;
    std::int64_t utc = wall;
    // The offset at the guess, then at the instant it gives.
    for (int i = 0; i < 2; ++i) utc = wall - (LocalStamp(utc).wall - utc);
    return utc;
}

std::optional<Skipped> DecodeLineUnit(const LineUnitText& text, UnitRow& row) {
    if (text.bench.size() + text.fixture.size() + text.wan_mac.size() + text.serial_number.size() +
            text.ended_by.size() + text.errors.size() >
        kMaxRowBytes) {
        return SkipFor(SkipReason::kTooLong, {});
    }
    const auto start = WallStamp(text.start);
    if (!start) return SkipFor(SkipReason::kBadStart, text.start);
    const auto end = WallStamp(text.end);
    if (!end) return SkipFor(SkipReason::kBadEnd, text.end);
    const auto outcome = ParseOutcome(text.outcome);
    if (!outcome) return SkipFor(SkipReason::kBadOutcome, text.outcome);
    row.run_seconds.reset();
    if (text.run_ms) {
        const auto ms = Integer(*text.run_ms);
        if (!ms || *ms < 0 || *ms > std::int64_t{1} << 50) {
            return SkipFor(SkipReason::kBadRunTime, text.run_time);
        }
        row.run_seconds = (*ms + 500) / 1000;
    }
    row.start = *start;
    row.end = *end;
    row.outcome = *outcome;
    row.bench = text.bench;
    row.wan_mac = text.wan_mac;
    row.serial_number = text.serial_number;
    row.ended_by = text.ended_by;
    row.errors = text.errors;
    row.identity_not_accepted = text.identity_accepted == "false";
    row.fixture = text.fixture;
    return std::nullopt;
}

}  // namespace kx::report

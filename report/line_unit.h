// A row of kx_line.units as the report reads it: the columns the SELECT in
// line_source.cpp gives, as text, checked and made the same UnitRow a day
// file's row gives, so that every figure comes out the same from either
// source. Times arrive as whole seconds since the epoch (UTC) and become this
// computer's wall clock; the run time arrives in milliseconds and is rounded
// to the second as the day files write it.
#pragma once

#include <optional>
#include <string_view>

#include "report/record_source.h"

namespace kx::report {

struct LineUnitText {
    std::string_view bench;
    std::string_view start;  // seconds since the epoch, or the value that is not one
    std::string_view end;
    std::string_view outcome;
    std::optional<std::string_view> run_ms;  // none: the unit printed nothing
    std::string_view run_time;               // the interval as the server writes it
    std::string_view wan_mac;
    std::string_view serial_number;
    std::string_view ended_by;
    std::string_view errors;
    std::string_view identity_accepted;  // "true", "false", or "" when not known
    std::string_view fixture;            // "" for none (NULL)
};

// Fills row from text; the reason it cannot count, or nothing.
std::optional<Skipped> DecodeLineUnit(const LineUnitText& text, UnitRow& row);

// The wall clock of seconds since the epoch in this computer's time zone.
Stamp LocalStamp(std::int64_t seconds);

// The first second (since the epoch, UTC) of day in this computer's time
// zone, within the hour or two a change of the clock at midnight may shift it.
std::int64_t LocalDayStart(DayNumber day);

}  // namespace kx::report

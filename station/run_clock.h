// The run clock and the counter panels.
#pragma once

#include <cstdint>
#include <string>

#include "station/station_host.h"
#include "station/station_state.h"

namespace kx {

inline constexpr double kOneSecond = 1.0 / 86400.0;

// "H:MM:SS" of the time-of-day part of a day fraction, rounded to the
// millisecond first; hours without a leading zero, whole days dropped.
std::string FormatClock(double days);

// "time:" + FormatClock(ElapsedTime).
std::string ClockPanelText(const StationState& state);

std::string PassPanelText(std::int32_t count);  // "pass: N"
std::string FailPanelText(std::int32_t count);  // "fail: N"

// Timer1's tick: held while StartPending; otherwise one second more and panel 0.
void Timer1Timer(StationState& state, StationHost& host);

}  // namespace kx

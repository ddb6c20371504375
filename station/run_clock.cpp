#include "station/run_clock.h"

#include <cmath>

namespace kx {

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

std::string FormatClock(double days) {
    // Round to the millisecond first so that the error of repeated additions of
    // one second never shows, then keep the time of day only.
    double ms = std::round(days * kMillisecondsPerDay);
    if (!std::isfinite(ms)) {
        ms = 0.0;
    }
    ms = std::fmod(ms, kMillisecondsPerDay);
    if (ms < 0.0) {
        ms += kMillisecondsPerDay;
    }
    const auto seconds = static_cast<unsigned>(ms) / 1000U;
    const auto two_digits = [](unsigned value) {
        return std::string{static_cast<char>('0' + value / 10),
                           static_cast<char>('0' + value % 10)};
    };
    return std::to_string(seconds / 3600U) + ":" + two_digits(seconds / 60U % 60U) + ":" +
           two_digits(seconds % 60U);
}

std::string ClockPanelText(const StationState& state) {
    return "time:" + FormatClock(state.ElapsedTime);
}

std::string PassPanelText(std::int32_t count) {
    return "pass: " + std::to_string(count);
}

std::string FailPanelText(std::int32_t count) {
    return "fail: " + std::to_string(count);
}

void Timer1Timer(StationState& state, StationHost& host) {
    // A newly accepted unit holds the clock until its first console output.
    if (state.StartPending) {
        return;
    }
    state.ElapsedTime += kOneSecond;
    host.SetStatusPanel(0, ClockPanelText(state));
}

}  // namespace kx

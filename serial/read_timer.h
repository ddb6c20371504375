// When one read of the receive thread ends, under the port's timeouts.
//
// A read collects up to 2048 bytes and ends, as a Windows read does:
//   - as soon as the buffer is full;
//   - with ReadIntervalTimeout above zero, when that many milliseconds pass
//     after a byte without another one (the gap is not timed before the first
//     byte);
//   - with ReadTotalTimeoutMultiplier or ReadTotalTimeoutConstant above zero,
//     when multiplier x 2048 + constant milliseconds have passed since the read
//     began, with whatever has arrived, possibly nothing;
//   - with ReadIntervalTimeout = MAXDWORD and both totals zero ("return what is
//     there"), as soon as any byte is there. It waits for the first byte rather
//     than returning empty, which would only make the thread spin;
//   - with ReadIntervalTimeout and ReadTotalTimeoutMultiplier both MAXDWORD and
//     a constant between, as soon as any byte is there or after the constant.
// Every wait of the thread takes its time limit from PollTimeoutMs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "serial/comm_device.h"

namespace kx {

inline constexpr std::size_t kReadSize = 2048;

class ReadTimer {
  public:
    using Clock = std::chrono::steady_clock;

    ReadTimer(const CommTimeouts& timeouts, Clock::time_point start);

    // Call after each read that brought bytes; have is the total so far.
    void OnBytes(std::size_t have, Clock::time_point now);
    // True when the read ends now with have bytes.
    [[nodiscard]] bool Ended(std::size_t have, Clock::time_point now) const;
    // Milliseconds until the read could end by time (rounded up), -1 for none.
    [[nodiscard]] int PollTimeoutMs(std::size_t have, Clock::time_point now) const;

  private:
    [[nodiscard]] std::optional<Clock::time_point> Deadline(std::size_t have) const;

    bool end_on_first_bytes_ = false;
    std::optional<Clock::duration> interval_;
    std::optional<Clock::time_point> total_deadline_;
    Clock::time_point last_byte_;
};

// The shorter of two poll timeouts, -1 meaning none.
int ShorterTimeout(int first, int second);

}  // namespace kx

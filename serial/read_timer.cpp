/*
 * Turns the port's three read timeouts into the end rule for one read. The rule is a fixed total
 * deadline from the start, a gap deadline that moves with each byte, and a flag to end as soon as
 * bytes are there. Ended and PollTimeoutMs both work from Deadline, so the thread's poll wait and
 * its end test never disagree.
 */
#include "serial/read_timer.h"

#include <algorithm>
#include <limits>

namespace kx {

namespace {
constexpr std::uint32_t kMaxDword = std::numeric_limits<std::uint32_t>::max();
}

ReadTimer::ReadTimer(const CommTimeouts& timeouts, Clock::time_point start) : last_byte_(start) {
    const auto interval = timeouts.ReadIntervalTimeout;
    const auto multiplier = timeouts.ReadTotalTimeoutMultiplier;
    const auto constant = timeouts.ReadTotalTimeoutConstant;
    // With MAXDWORD and both totals at zero there is no deadline at all, so the read waits as long
    // as it takes for a first byte.
    if (interval == kMaxDword && multiplier == 0 && constant == 0) {
        end_on_first_bytes_ = true;
        return;
    }
    // For example, a constant of 500 ends the read at the first bytes or after 500 ms, whichever
    // comes first.
    if (interval == kMaxDword && multiplier == kMaxDword && constant != 0 &&
        constant != kMaxDword) {
        end_on_first_bytes_ = true;
        total_deadline_ = start + std::chrono::milliseconds(constant);
        return;
    }
    if (interval != 0) interval_ = std::chrono::milliseconds(interval);
    // The multiplier is applied to the full 2048 bytes. A multiplier of 10 with a constant of 100
    // gives 10 × 2048 + 100 = 20580 ms. The sum is done in 64 bits, so MAXDWORD × 2048 cannot
    // overflow.
    const std::uint64_t total = std::uint64_t{multiplier} * kReadSize + constant;
    if (total != 0) total_deadline_ = start + std::chrono::milliseconds(total);
}

void ReadTimer::OnBytes(std::size_t have, Clock::time_point now) {
    if (have > 0) last_byte_ = now;
}

// The earlier of the two deadlines. Example: a total at 1000 ms, the last byte at 900 ms and an
// interval of 50 ms give 950 ms.
std::optional<ReadTimer::Clock::time_point> ReadTimer::Deadline(std::size_t have) const {
    std::optional<Clock::time_point> deadline = total_deadline_;
    if (have > 0 && interval_) {
        const auto gap_end = last_byte_ + *interval_;
        deadline = deadline ? std::min(*deadline, gap_end) : gap_end;
    }
    return deadline;
}

bool ReadTimer::Ended(std::size_t have, Clock::time_point now) const {
    if (have >= kReadSize) return true;
    if (have > 0 && end_on_first_bytes_) return true;
    const auto deadline = Deadline(have);
    return deadline && now >= *deadline;
}

int ReadTimer::PollTimeoutMs(std::size_t have, Clock::time_point now) const {
    if (Ended(have, now)) return 0;
    const auto deadline = Deadline(have);
    if (!deadline) return -1;
    // Rounding up keeps the poll from waking just short of the deadline and spinning.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// A negative value on either side means no limit, so the other value wins.
int ShorterTimeout(int first, int second) {
    if (first < 0) return second;
    if (second < 0) return first;
    return std::min(first, second);
}

}  // namespace kx

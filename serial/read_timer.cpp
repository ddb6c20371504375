#include "read_timer.h"

#include <algorithm>
#include <limits>

namespace kx {

namespace {
constexpr std::uint32_t kMaxDword = std::numeric_limits<std::uint32_t>::max();
}

ReadTimer::ReadTimer(const CommTimeouts& Timeouts, Clock::time_point Start) : lastByte_(Start) {
    const auto interval = Timeouts.ReadIntervalTimeout;
    const auto multiplier = Timeouts.ReadTotalTimeoutMultiplier;
    const auto constant = Timeouts.ReadTotalTimeoutConstant;
    if (interval == kMaxDword && multiplier == 0 && constant == 0) {
        endOnFirstBytes_ = true;
        return;
    }
    if (interval == kMaxDword && multiplier == kMaxDword && constant != 0 &&
        constant != kMaxDword) {
        endOnFirstBytes_ = true;
        totalDeadline_ = Start + std::chrono::milliseconds(constant);
        return;
    }
    if (interval != 0) interval_ = std::chrono::milliseconds(interval);
    const std::uint64_t total = std::uint64_t{multiplier} * kReadSize + constant;
    if (total != 0) totalDeadline_ = Start + std::chrono::milliseconds(total);
}

void ReadTimer::OnBytes(std::size_t Have, Clock::time_point Now) {
    if (Have > 0) lastByte_ = Now;
}

std::optional<ReadTimer::Clock::time_point> ReadTimer::Deadline(std::size_t Have) const {
    std::optional<Clock::time_point> deadline = totalDeadline_;
    if (Have > 0 && interval_) {
        const auto gapEnd = lastByte_ + *interval_;
        deadline = deadline ? std::min(*deadline, gapEnd) : gapEnd;
    }
    return deadline;
}

bool ReadTimer::Ended(std::size_t Have, Clock::time_point Now) const {
    if (Have >= kReadSize) return true;
    if (Have > 0 && endOnFirstBytes_) return true;
    const auto deadline = Deadline(Have);
    return deadline && Now >= *deadline;
}

int ReadTimer::PollTimeoutMs(std::size_t Have, Clock::time_point Now) const {
    if (Ended(Have, Now)) return 0;
    const auto deadline = Deadline(Have);
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

int ShorterTimeout(int First, int Second) {
    if (First < 0) return Second;
    if (Second < 0) return First;
    return std::min(First, Second);
}

}  // namespace kx

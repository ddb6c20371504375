#include "tftpd/refusal_limit.h"

#include <iterator>

namespace kx::tftpd {

RefusalLimit::Verdict RefusalLimit::Check(std::uint64_t address, Clock::time_point now) {
    auto found = entries_.find(address);
    if (found == entries_.end()) {
        MakeRoom(now);
        found = entries_.emplace(address, Entry{now, 0, 0}).first;
    }
    Entry& entry = found->second;
    if (now - entry.period_start >= kPeriod) {
        entry.period_start = now;
        entry.lines = 0;
    }
    if (entry.lines >= kLinesPerPeriod) {
        ++entry.left_out;
        return {false, 0};
    }
    ++entry.lines;
    const Verdict verdict{true, entry.left_out};
    entry.left_out = 0;
    return verdict;
}

// Forgets addresses whose period is over; when every one is recent (a flood
// from many addresses), forgets them all: the log then takes a few more
// lines, never more memory.
void RefusalLimit::MakeRoom(Clock::time_point now) {
    if (entries_.size() < kMaxAddresses) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = now - it->second.period_start >= kPeriod ? entries_.erase(it) : std::next(it);
    }
    if (entries_.size() >= kMaxAddresses) entries_.clear();
}

}  // namespace kx::tftpd

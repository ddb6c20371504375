#include "tftpd/answer_limit.h"

namespace kx::tftpd {

bool AnswerLimit::Take(Count& count, std::size_t most, Clock::time_point now) {
    if (now - count.period_start >= kPeriod) {
        count.period_start = now;
        count.answers = 0;
    }
    if (count.answers >= most) return false;
    ++count.answers;
    return true;
}

bool AnswerLimit::Allow(std::uint64_t address, Clock::time_point now) {
    auto found = addresses_.find(address);
    if (found == addresses_.end()) {
        // Addresses whose period is over are forgotten; a table full of
        // recent ones is too, which the total still bounds.
        if (addresses_.size() >= kMaxAddresses) {
            std::erase_if(addresses_, [&](const auto& entry) {
                return now - entry.second.period_start >= kPeriod;
            });
            if (addresses_.size() >= kMaxAddresses) addresses_.clear();
        }
        found = addresses_.emplace(address, Count{now, 0}).first;
    }
    Count& mine = found->second;
    if (now - mine.period_start >= kPeriod) mine = Count{now, 0};
    if (mine.answers >= kPerAddress || !Take(total_, kTotal, now)) return false;
    ++mine.answers;
    return true;
}

}  // namespace kx::tftpd

#include "report/record_source.h"

#include <algorithm>

namespace kx::report {

std::optional<Outcome> ParseOutcome(std::string_view text) {
    if (text == "PASS") return Outcome::kPass;
    if (text == "FAIL") return Outcome::kFail;
    if (text == "incomplete") return Outcome::kIncomplete;
    return std::nullopt;
}

Skipped SkipFor(SkipReason reason, std::string_view detail) {
    return Skipped{{}, reason, std::string(detail.substr(0, 80))};
}

bool Query::WantsBench(const std::string& bench) const {
    return benches.empty() || std::find(benches.begin(), benches.end(), bench) != benches.end();
}

}  // namespace kx::report

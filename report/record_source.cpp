#include "record_source.h"

#include <algorithm>

namespace kx::report {

bool Query::WantsBench(const std::string& bench) const {
    return benches.empty() || std::find(benches.begin(), benches.end(), bench) != benches.end();
}

}  // namespace kx::report

#include <cstdlib>

#include "records/unwritten_records.h"

namespace kx::records {

// The XDG base directory rule: a relative $XDG_DATA_HOME is ignored. The
// environment is only read here, never written by this program.
std::filesystem::path DefaultUnwrittenFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe)
    if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "kx-station";
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
    if (home == nullptr || home[0] != '/') return {};
    return std::filesystem::path(home) / ".local/share/kx-station";
}

}  // namespace kx::records

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "record_names.h"
#include "system_names.h"
#include "unwritten_records.h"

namespace kx::records {

long LocalTime(std::time_t seconds, std::tm& fields) {
    ::localtime_r(&seconds, &fields);
    return fields.tm_gmtoff;
}

void UtcTime(std::time_t seconds, std::tm& fields) {
    ::gmtime_r(&seconds, &fields);
}

std::string HostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "unknown";
    return name.data();
}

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

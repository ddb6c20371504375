// The settings files on Linux: the Debian conffile, then the user's.
#include <cstdlib>

#include "linedb/line_settings.h"

namespace kx::linedb {

std::vector<std::filesystem::path> LineSettingsFiles() {
    std::vector<std::filesystem::path> files = {"/etc/kx-station/line.conf"};
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        files.emplace_back(std::filesystem::path(config) / "kx-station" / "line.conf");
    } else if (home != nullptr && home[0] != '\0') {
        files.emplace_back(std::filesystem::path(home) / ".config" / "kx-station" / "line.conf");
    }
    return files;
}

}  // namespace kx::linedb

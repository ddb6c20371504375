// The settings files on Linux: the Debian conffile, then the user's.
#include <cstdlib>

#include "common/settings_files.h"

namespace kx {

std::vector<std::filesystem::path> SettingsFiles(std::string_view name) {
    std::vector<std::filesystem::path> files = {std::filesystem::path("/etc/kx-station") / name};
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        files.emplace_back(std::filesystem::path(config) / "kx-station" / name);
    } else if (home != nullptr && home[0] != '\0') {
        files.emplace_back(std::filesystem::path(home) / ".config" / "kx-station" / name);
    }
    return files;
}

}  // namespace kx

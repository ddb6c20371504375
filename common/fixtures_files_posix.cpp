// fixtures.conf on Linux: in /etc/kx-station, then in the user's
// configuration folder, where line.conf is looked for too.
#include <cstdlib>

#include "common/fixtures.h"

namespace kx {

std::vector<std::filesystem::path> FixturesFiles() {
    std::vector<std::filesystem::path> files = {"/etc/kx-station/fixtures.conf"};
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        files.emplace_back(std::filesystem::path(config) / "kx-station" / "fixtures.conf");
    } else if (home != nullptr && home[0] != '\0') {
        files.emplace_back(std::filesystem::path(home) / ".config" / "kx-station" /
                           "fixtures.conf");
    }
    return files;
}

}  // namespace kx

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/runtime_dir_system.h"

namespace kx::runtime_dir_system {

std::optional<std::filesystem::path> Location(std::string& /*why*/) {
    // getenv is only read here, never written by this program.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "kx-station";
    return "/tmp/kx-station-" + std::to_string(::getuid());
}

std::error_code CreatePrivateFolder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return {errno, std::generic_category()};
    }
    return {};
}

std::optional<FolderState> InspectFolder(const std::filesystem::path& path,
                                         std::error_code& failure) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        failure = {errno, std::generic_category()};
        return std::nullopt;
    }
    return FolderState{.folder = S_ISDIR(info.st_mode),
                       .owned_by_user = info.st_uid == ::getuid(),
                       .closed_to_others = (info.st_mode & 077) == 0};
}

}  // namespace kx::runtime_dir_system

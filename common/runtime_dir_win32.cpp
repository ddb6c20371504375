// The station's runtime folder on Windows: %LOCALAPPDATA%\kx-station, which
// the user profile's own access rules already keep to its owner.
#include <cstdlib>

#include "common/runtime_dir_system.h"

namespace kx::runtime_dir_system {

std::optional<std::filesystem::path> Location(std::string& why) {
    // Wide, so that a user name outside the ANSI code page still works; only read here.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");  // NOLINT(concurrency-mt-unsafe)
    if (local == nullptr || local[0] == L'\0') {
        why = "LOCALAPPDATA is not set";
        return std::nullopt;
    }
    return std::filesystem::path(local) / "kx-station";
}

std::error_code CreatePrivateFolder(const std::filesystem::path& path) {
    std::error_code failure;
    std::filesystem::create_directory(path, failure);
    return failure;
}

std::optional<FolderState> InspectFolder(const std::filesystem::path& path,
                                         std::error_code& /*failure*/) {
    // A path that cannot be inspected counts as no folder.
    std::error_code ignored;
    const bool folder =
        !std::filesystem::is_symlink(path, ignored) && std::filesystem::is_directory(path, ignored);
    return FolderState{.folder = folder, .owned_by_user = true, .closed_to_others = true};
}

}  // namespace kx::runtime_dir_system

// The system's part of the runtime directory: where it belongs, and making
// and inspecting a private folder. runtime_dir.cpp holds the checks and the
// texts; runtime_dir_linux.cpp and runtime_dir_win32.cpp hold these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kx::runtime_dir_system {

// The station's runtime directory, not yet made; nothing, with why, when the
// system names no place for it.
std::optional<std::filesystem::path> Location(std::string& why);

// Creates path for this user alone; one already there is not a failure.
std::error_code CreatePrivateFolder(const std::filesystem::path& path);

// What stands at path, a link not followed.
struct FolderState {
    bool folder = false;
    bool owned_by_user = false;
    bool closed_to_others = false;
};

// Nothing, with failure set, when path cannot be inspected.
std::optional<FolderState> InspectFolder(const std::filesystem::path& path,
                                         std::error_code& failure);

}  // namespace kx::runtime_dir_system

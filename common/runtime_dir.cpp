// The runtime directory's checks and entries; where the directory is, and
// how a folder is made and inspected, is the system's part
// (runtime_dir_system.h).
#include "common/runtime_dir.h"

#include "common/runtime_dir_system.h"

namespace kx {
namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool EnsurePrivateDir(const std::filesystem::path& path, std::string* error) {
    if (const std::error_code failure = runtime_dir_system::CreatePrivateFolder(path)) {
        SetError(error, "cannot create " + path.string() + ": " + failure.message());
        return false;
    }
    std::error_code failure;
    const auto state = runtime_dir_system::InspectFolder(path, failure);
    if (!state) {
        SetError(error, "cannot inspect " + path.string() + ": " + failure.message());
        return false;
    }
    if (!state->folder) {
        SetError(error, path.string() + " is not a directory");
        return false;
    }
    if (!state->owned_by_user) {
        SetError(error, path.string() + " belongs to another user");
        return false;
    }
    if (!state->closed_to_others) {
        SetError(error, path.string() + " is open to other users");
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> StationRuntimeDir(std::string* error) {
    std::string why;
    auto dir = runtime_dir_system::Location(why);
    if (!dir) {
        SetError(error, std::move(why));
        return std::nullopt;
    }
    if (!EnsurePrivateDir(*dir, error)) return std::nullopt;
    return dir;
}

std::filesystem::path PortsDirIn(const std::filesystem::path& runtime_dir) {
    return runtime_dir / "ports";
}
std::filesystem::path TftpdPidFileIn(const std::filesystem::path& runtime_dir) {
    return runtime_dir / "tftpd.pid";
}
std::filesystem::path TftpdLogFileIn(const std::filesystem::path& runtime_dir) {
    return runtime_dir / "kx-tftpd.log";
}
std::filesystem::path StationLockFileIn(const std::filesystem::path& runtime_dir) {
    return runtime_dir / "station.lock";
}
std::filesystem::path StationSocketFileIn(const std::filesystem::path& runtime_dir) {
    return runtime_dir / "station.sock";
}

std::optional<std::filesystem::path> StationPortsDir(std::string* error) {
    auto dir = StationRuntimeDir(error);
    if (!dir) return std::nullopt;
    auto ports = PortsDirIn(*dir);
    if (!EnsurePrivateDir(ports, error)) return std::nullopt;
    return ports;
}

namespace {

std::optional<std::filesystem::path> InStationDir(
    std::filesystem::path (*entry)(const std::filesystem::path&), std::string* error) {
    auto dir = StationRuntimeDir(error);
    if (!dir) return std::nullopt;
    return entry(*dir);
}

}  // namespace

std::optional<std::filesystem::path> TftpdPidFile(std::string* error) {
    return InStationDir(TftpdPidFileIn, error);
}
std::optional<std::filesystem::path> TftpdLogFile(std::string* error) {
    return InStationDir(TftpdLogFileIn, error);
}
std::optional<std::filesystem::path> StationLockFile(std::string* error) {
    return InStationDir(StationLockFileIn, error);
}
std::optional<std::filesystem::path> StationSocketFile(std::string* error) {
    return InStationDir(StationSocketFileIn, error);
}

}  // namespace kx

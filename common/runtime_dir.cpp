// The entries of the runtime directory; where the directory itself is and
// how it is kept private is the system's part (runtime_dir_linux.cpp).
#include "runtime_dir.h"

namespace kx {

std::filesystem::path PortsDirIn(const std::filesystem::path& runtimeDir) {
    return runtimeDir / "ports";
}
std::filesystem::path TftpdPidFileIn(const std::filesystem::path& runtimeDir) {
    return runtimeDir / "tftpd.pid";
}
std::filesystem::path TftpdLogFileIn(const std::filesystem::path& runtimeDir) {
    return runtimeDir / "kx-tftpd.log";
}
std::filesystem::path StationLockFileIn(const std::filesystem::path& runtimeDir) {
    return runtimeDir / "station.lock";
}
std::filesystem::path StationSocketFileIn(const std::filesystem::path& runtimeDir) {
    return runtimeDir / "station.sock";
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

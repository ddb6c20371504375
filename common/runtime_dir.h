// The station's runtime directory, shared by every program of the project.
//
// It is $XDG_RUNTIME_DIR/kx-station, or /tmp/kx-station-UID where
// XDG_RUNTIME_DIR is unset. It is created with mode 0700; an existing one that
// belongs to another user, is not a directory, or is open to group or others
// is refused rather than used, since other users could then plant links in
// ports/ or a false process id in tftpd.pid.
//
// Its entries, each named by one function below and nowhere else:
//   ports/         symbolic links to the ttys of simulated units (and tests)
//   tftpd.pid      the process id of the running companion TFTP server
//   kx-tftpd.log   the companion TFTP server's transfer log
//   station.lock   the lock held by the running station (single instance)
//   station.sock   the running station's local socket (a later start asks it
//                  to come to the front)
//
// Each entry has two forms: one inside a given runtime directory, and one
// inside the station's, which fails when that directory cannot be had.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kx {

// Returns the runtime directory, creating it when missing. On refusal or
// failure returns nothing and, when error is given, says why.
std::optional<std::filesystem::path> StationRuntimeDir(std::string* error = nullptr);

// ports/ inside the runtime directory, created (mode 0700) when missing.
std::optional<std::filesystem::path> StationPortsDir(std::string* error = nullptr);
std::filesystem::path PortsDirIn(const std::filesystem::path& runtime_dir);

// The other entries; only their paths, nothing is created.
std::optional<std::filesystem::path> TftpdPidFile(std::string* error = nullptr);
std::filesystem::path TftpdPidFileIn(const std::filesystem::path& runtime_dir);

std::optional<std::filesystem::path> TftpdLogFile(std::string* error = nullptr);
std::filesystem::path TftpdLogFileIn(const std::filesystem::path& runtime_dir);

std::optional<std::filesystem::path> StationLockFile(std::string* error = nullptr);
std::filesystem::path StationLockFileIn(const std::filesystem::path& runtime_dir);

std::optional<std::filesystem::path> StationSocketFile(std::string* error = nullptr);
std::filesystem::path StationSocketFileIn(const std::filesystem::path& runtime_dir);

// Checks that path is a directory owned by the current user with no access for
// group or others, creating it with mode 0700 when it does not exist.
bool EnsurePrivateDir(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace kx

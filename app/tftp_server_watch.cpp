// The watch's ownership of its handle, the same on every system; Check and
// Close, which read and close it, are in the restart_tftp_server_* twins.
// The fixtures' arguments, the same on every system too.
#include <utility>

#include "app/restart_tftp_server.h"

namespace kx {

TftpServerWatch::TftpServerWatch(std::intptr_t handle, long pid, std::filesystem::path pid_file)
    : handle_(handle),
      pid_(pid),
      pid_file_(std::move(pid_file)),
      state_(handle != -1 ? TftpServerState::kStarting : TftpServerState::kNotServing) {}

TftpServerWatch::TftpServerWatch(TftpServerWatch&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      pid_(other.pid_),
      pid_file_(std::move(other.pid_file_)),
      state_(other.state_) {}

TftpServerWatch& TftpServerWatch::operator=(TftpServerWatch&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        pid_ = other.pid_;
        pid_file_ = std::move(other.pid_file_);
        state_ = other.state_;
    }
    return *this;
}

TftpServerWatch::~TftpServerWatch() {
    Close();
}

std::vector<std::string> CompanionFixtureArguments(const std::vector<Fixture>& fixtures) {
    std::vector<std::string> arguments;
    for (const Fixture& fixture : fixtures) {
        arguments.insert(arguments.end(),
                         {"--fixture", fixture.name + "=" + fixture.interface_name});
    }
    return arguments;
}

}  // namespace kx

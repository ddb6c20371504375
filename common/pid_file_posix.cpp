#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fd_io.h"
#include "common/pid_file_system.h"
#include "common/unique_fd.h"

namespace kx::pid_file_system {

// Linux's largest process id (PID_MAX_LIMIT).
const long kLargestPid = 0x3FFFFFFF;

long CurrentPid() {
    return ::getpid();
}

std::string ReadStart(const std::filesystem::path& path, std::size_t limit) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.Valid()) return {};
    std::string text(limit, '\0');
    const ssize_t count = ReadRetry(fd.Get(), text.data(), text.size());
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
}

std::error_code WriteWhole(const std::filesystem::path& path, std::string_view text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.Valid() || !WriteAll(fd.Get(), text.data(), text.size())) {
        return {errno, std::generic_category()};
    }
    // close() reports a delayed write error, so it is checked.
    if (::close(fd.Release()) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace kx::pid_file_system

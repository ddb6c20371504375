#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "fd_io.h"
#include "pid_file.h"
#include "unique_fd.h"

namespace kx {
namespace {

// Linux's largest process id (PID_MAX_LIMIT).
constexpr long kLargestPid = 0x3FFFFFFF;

}  // namespace

std::optional<long> ReadPidFile(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.Valid()) return std::nullopt;
    std::array<char, 32> text{};
    const ssize_t count = ReadRetry(fd.Get(), text.data(), text.size() - 1);
    if (count <= 0) return std::nullopt;
    const char* end = text.data() + count;
    long pid = 0;
    const auto [at, failure] = std::from_chars(text.data(), end, pid);
    if (failure != std::errc() || (at != end && !(*at == '\n' && at + 1 == end))) {
        return std::nullopt;
    }
    if (pid <= 0 || pid > kLargestPid) return std::nullopt;
    return pid;
}

bool WritePidFile(const std::filesystem::path& path, std::string* error) {
    const std::string text = std::to_string(::getpid()) + "\n";
    auto temporary = path;
    temporary += ".tmp." + std::to_string(::getpid());
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    bool written = fd.Valid() && WriteAll(fd.Get(), text.data(), text.size());
    const int saved = errno;
    if (fd.Valid()) written = (::close(fd.Release()) == 0) && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path.string() + ": " +
                 std::generic_category().message(written ? errno : saved);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemovePidFileIfOurs(const std::filesystem::path& path) {
    if (ReadPidFile(path) == static_cast<long>(::getpid())) ::unlink(path.c_str());
}

bool PidFile::Write(const std::filesystem::path& path, std::string* error) {
    if (!WritePidFile(path, error)) return false;
    path_ = path;
    return true;
}

void PidFile::Remove() {
    if (path_.empty()) return;
    RemovePidFileIfOurs(path_);
    path_.clear();
}

}  // namespace kx

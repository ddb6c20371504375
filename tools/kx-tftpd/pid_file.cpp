/*
 * Implements the pid file with POSIX descriptors: every open uses O_NOFOLLOW and O_CLOEXEC, so a
 * symbolic link as the last component is refused and no descriptor is inherited across exec.
 */
#include "pid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kx::tftpd {

bool PidFile::Write(const std::filesystem::path& path, std::string* error) {
    const std::string text = std::to_string(::getpid()) + "\n";
    auto temporary = path;
    temporary += ".tmp." + std::to_string(::getpid());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // errno is saved before close so that a failed open or write reports its own cause; when only
    // the rename fails, the current errno is reported instead.
    const int saved = errno;
    if (fd >= 0) written = (::close(fd) == 0) && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path.string() + ": " +
                 std::generic_category().message(written ? errno : saved);
        ::unlink(temporary.c_str());
        return false;
    }
    path_ = path;
    return true;
}

void PidFile::Remove() {
    if (path_.empty()) return;
    std::array<char, 32> text{};
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        const ssize_t count = ::read(fd, text.data(), text.size() - 1);
        ::close(fd);
        // At most 31 bytes go into a zeroed 32-byte array, so atol always sees a terminated
        // string; a file naming another pid is left in place.
        if (count > 0 && std::atol(text.data()) == ::getpid()) ::unlink(path_.c_str());
    }
    path_.clear();
}

}  // namespace kx::tftpd

/*
 * Opens the log file for appending and converts times to local calendar time, using POSIX calls.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "log_file.h"

namespace kx::tftpd {

std::FILE* OpenLogFile(const std::filesystem::path& path, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_APPEND keeps every
    // write at the end of the file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "a");
    if (file == nullptr) {
        *error = "cannot open log " + path.string() + ": " + std::generic_category().message(errno);
        // fdopen failed, so no FILE owns the descriptor yet and it is closed here.
        if (fd >= 0) ::close(fd);
    }
    return file;
}

std::tm LocalTime(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

}  // namespace kx::tftpd

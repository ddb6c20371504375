#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "report/page_file.h"

namespace kx::report {
namespace {

std::string SystemSaid(int code) {
    return std::generic_category().message(code);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes into a pipe or a character device; O_NOFOLLOW and the check of what
// was opened keep a link or a file slipped in since the look from being used.
bool WriteInto(const std::string& path, std::string_view bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemSaid(errno);
        return false;
    }
    struct stat opened {};
    bool written = false;
    if (::fstat(fd, &opened) == 0 && !S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode)) {
        *error = "changed while it was being opened; not written";
    } else if (::fstat(fd, &opened) != 0 || !WriteAll(fd, bytes)) {
        *error = SystemSaid(errno);
    } else {
        written = true;
    }
    ::close(fd);
    return written;
}

// A new file beside path that nobody else can have made or linked: its name
// is random and O_EXCL refuses any name that exists, a link included.
int OpenBeside(const std::string& path, std::string* temp) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = path + ".part-" + std::to_string(random());
        const int fd =
            ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the bytes beside path and moves them over it, keeping the mode of
// the file replaced (a new file gets 0666 less the umask).
bool ReplaceWhole(const std::string& path, const struct stat* old, std::string_view bytes,
                  std::string* error) {
    std::string temp;
    const int fd = OpenBeside(path, &temp);
    if (fd < 0) {
        *error = SystemSaid(errno);
        return false;
    }
    bool done = (old == nullptr || ::fchmod(fd, old->st_mode & 07777) == 0) &&
                WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int failure = done ? 0 : errno;
    if (::close(fd) != 0 && done) {
        done = false;
        failure = errno;
    }
    if (done && ::rename(temp.c_str(), path.c_str()) != 0) {
        done = false;
        failure = errno;
    }
    if (!done) {
        ::unlink(temp.c_str());
        *error = SystemSaid(failure);
    }
    return done;
}

}  // namespace

bool WritePageFile(const std::string& path, std::string_view bytes, std::string* error) {
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) {
        if (errno != ENOENT) {
            *error = SystemSaid(errno);
            return false;
        }
        return ReplaceWhole(path, nullptr, bytes, error);
    }
    if (S_ISREG(found.st_mode)) return ReplaceWhole(path, &found, bytes, error);
    if (S_ISFIFO(found.st_mode) || S_ISCHR(found.st_mode)) return WriteInto(path, bytes, error);
    if (S_ISLNK(found.st_mode)) {
        *error =
            "is a symbolic link; the report does not write through one (give a path of "
            "its own, or the link's target itself)";
    } else if (S_ISBLK(found.st_mode)) {
        *error = "is a block device; the report does not write onto one";
    } else if (S_ISDIR(found.st_mode)) {
        *error = "is a folder";
    } else {
        *error = "is not a file, a pipe or a character device; not written";
    }
    return false;
}

}  // namespace kx::report

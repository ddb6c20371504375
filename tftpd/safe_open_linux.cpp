/*
 * Opens a client's requested file only when it really lies inside the served folder.
 * OpenServedFile turns the request into a served name, opens it with openat2 confined beneath the
 * folder's descriptor, and falls back to a realpath prefix check when openat2 fails with ENOSYS or
 * EPERM. The opened descriptor is then checked: it must be a regular file, must not be reached
 * through a hidden component, and must be readable by others. OpenInServedFolder opens the folder,
 * opens the file in it, and closes the folder again, once per request.
 */
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/unique_fd.h"
#include "common/utf8_path.h"
#include "tftp/served_name.h"
#include "tftpd/safe_open.h"

namespace kx::tftpd {

using tftp::ErrorCode;
using tftp::HasHiddenComponent;
using tftp::ServedName;

namespace {

ErrorCode ErrorForErrno(int error) {
    // ENOENT and ENOTDIR mean not found; any other error, such as EXDEV from a path that leaves
    // the folder, means access violation. For example, "a/b" where a is a file gives ENOTDIR,
    // which becomes kFileNotFound.
    return error == ENOENT || error == ENOTDIR ? ErrorCode::kFileNotFound
                                               : ErrorCode::kAccessViolation;
}

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int OpenBeneath(int root_fd, const std::string& name) {
    open_how how{};
    how.flags = kOpenFlags;
    // RESOLVE_BENEATH refuses absolute names, ".." above the folder and links that lead outside
    // it. RESOLVE_NO_MAGICLINKS refuses /proc-style links.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root_fd, name.c_str(), &how, sizeof how));
}

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// For kernels without openat2: resolve through /proc/self/fd of the folder.
int OpenByRealPath(int root_fd, const std::string& name) {
    const std::string root = RealPath("/proc/self/fd/" + std::to_string(root_fd));
    if (root.empty()) return -1;
    const std::string real = RealPath(root + "/" + name);
    if (real.empty()) return -1;
    // The next character must be '/' so that a sibling sharing the prefix is refused. For example,
    // root "/srv/tftp" and real "/srv/tftpx/a" differ at index 9 ('x'), so errno becomes EXDEV.
    if (real.compare(0, root.size(), root) != 0 ||
        (real.size() > root.size() && real[root.size()] != '/' && root != "/")) {
        errno = EXDEV;
        return -1;
    }
    return ::open(real.c_str(), kOpenFlags | O_NOFOLLOW);
}

// Whether the file open at fd was reached through a hidden folder of the
// served one, or is a hidden file itself, whatever links led there.
bool ReachedThroughHidden(int root_fd, int fd) {
    const std::string root = RealPath("/proc/self/fd/" + std::to_string(root_fd));
    const std::string real = RealPath("/proc/self/fd/" + std::to_string(fd));
    if (root.empty() || real.size() <= root.size() || real.compare(0, root.size(), root) != 0) {
        return true;
    }
    // With root "/" only the leading slash is cut. Otherwise root and its separator are cut, so
    // "/srv/tftp/.cfg/a.bin" is checked as ".cfg/a.bin".
    return HasHiddenComponent(std::string_view(real).substr(root == "/" ? 1 : root.size() + 1));
}

}  // namespace

int OpenServedFolder(const std::filesystem::path& folder, SystemError* failure) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && failure != nullptr) {
        *failure = {{errno, std::generic_category()}, "cannot open folder " + Utf8FromPath(folder)};
    }
    return fd;
}

OpenResult OpenServedFile(int root_fd, const std::string& requested) {
    const auto served = ServedName(requested);
    if (!served) return ErrorCode::kFileNotFound;
    const std::string& name = *served;
    UniqueFd fd(OpenBeneath(root_fd, name));
    // The fallback runs only for these two errors. A refusal such as EXDEV from openat2 stays
    // final, and errno comes from whichever open ran last.
    if (!fd.Valid() && (errno == ENOSYS || errno == EPERM)) fd.Reset(OpenByRealPath(root_fd, name));
    if (!fd.Valid()) return ErrorForErrno(errno);
    struct stat info {};
    // Folders, devices, FIFOs and files behind hidden components are reported as not found, the
    // same as absent files.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ReachedThroughHidden(root_fd, fd.Get())) {
        return ErrorCode::kFileNotFound;
    }
    // The server's own right to read the file is not enough: the file must also be readable by
    // others.
    if ((info.st_mode & S_IROTH) == 0) return ErrorCode::kAccessViolation;
    // Regular files never block; the flag only kept a FIFO from hanging open().
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd.Release();
}

OpenResult OpenInServedFolder(const std::filesystem::path& folder, const std::string& name) {
    const UniqueFd root(OpenServedFolder(folder));
    if (!root.Valid()) return ErrorCode::kFileNotFound;
    return OpenServedFile(root.Get(), name);
}

}  // namespace kx::tftpd

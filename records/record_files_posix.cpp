// The records' file calls on POSIX: fsync after every write, and fsync of
// the folder that holds a new file or folder. A new file or folder gets its
// mode by fchmod/chmod after it is made, so the umask cannot widen it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/fd_io.h"
#include "common/unique_fd.h"
#include "records/record_files_system.h"

namespace kx::records::disk {
namespace {

std::error_code LastFailure() {
    return {errno, std::system_category()};
}

std::error_code Checked(bool done) {
    return done ? std::error_code() : LastFailure();
}

constexpr mode_t kFileMode = 0640;
constexpr mode_t kOwnerFileMode = 0600;
constexpr mode_t kFolderMode = 0750;

// Gives a file this process just created its mode; on a failure the file is
// closed and its descriptor -1.
int WithMode(int fd, mode_t mode, std::error_code& failure) {
    if (fd < 0 || ::fchmod(fd, mode) == 0) return fd;
    failure = LastFailure();
    ::close(fd);
    return -1;
}

}  // namespace

File File::CreateNew(const std::filesystem::path& path, bool& taken, std::error_code& failure,
                     bool owner_only) {
    const mode_t mode = owner_only ? kOwnerFileMode : kFileMode;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        failure = LastFailure();
        taken = errno == EEXIST;
        return File(fd);
    }
    const int moded = WithMode(fd, mode, failure);
    if (moded < 0) ::unlink(path.c_str());
    return File(moded);
}

File File::OpenToAppend(const std::filesystem::path& path, bool& created,
                        std::error_code& failure) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    created = fd >= 0;
    if (created) return File(WithMode(fd, kFileMode, failure));
    if (errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) failure = LastFailure();
    return File(fd);
}

File File::OpenToRead(const std::filesystem::path& path, std::error_code& failure) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failure = LastFailure();
    return File(fd);
}

std::error_code File::Write(std::string_view bytes) {
    return Checked(WriteAll(static_cast<int>(handle_), bytes.data(), bytes.size()));
}

std::error_code File::Read(char* buffer, std::size_t size, std::size_t& got) {
    const ssize_t count = ReadRetry(static_cast<int>(handle_), buffer, size);
    if (count < 0) return LastFailure();
    got = static_cast<std::size_t>(count);
    return {};
}

std::error_code File::Flush() {
    return Checked(::fsync(static_cast<int>(handle_)) == 0);
}

std::error_code File::TryLock(bool& busy) {
    busy = false;
    while (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            busy = true;
            return {};
        }
        if (errno != EINTR) return LastFailure();
    }
    return {};
}

// Closing the descriptor lets the lock go.
void File::Unlock() {}

std::error_code File::Size(std::uintmax_t& size) {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) return LastFailure();
    size = static_cast<std::uintmax_t>(info.st_size);
    return {};
}

void File::CutBack(std::uintmax_t size) {
    const int fd = static_cast<int>(handle_);
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) ::fsync(fd);
}

// close() reports a delayed write error (NFS), so it is checked; it is not
// retried on EINTR, since on Linux the descriptor is gone either way.
std::error_code File::Close() {
    const auto fd = static_cast<int>(std::exchange(handle_, kNone));
    return Checked(fd < 0 || ::close(fd) == 0);
}

FolderState InspectFolder(const std::filesystem::path& folder, std::error_code& failure) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return FolderState::kPresent;
        failure = {ENOTDIR, std::system_category()};
        return FolderState::kUnusable;
    }
    if (errno == ENOENT) return FolderState::kMissing;
    failure = LastFailure();
    return FolderState::kUnusable;
}

// Linux gives a folder made under a set-group-ID folder that bit too; the
// chmod keeps it, so the group the operator chose reaches every level.
std::error_code CreateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), kFolderMode) != 0) return Checked(errno == EEXIST);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return LastFailure();
    return Checked(::chmod(folder.c_str(), kFolderMode | (info.st_mode & S_ISGID)) == 0);
}

std::error_code MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return Checked(std::rename(from.c_str(), to.c_str()) == 0);
}

std::error_code SyncFolder(const std::filesystem::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return Checked(fd.Valid() && ::fsync(fd.Get()) == 0);
}

}  // namespace kx::records::disk

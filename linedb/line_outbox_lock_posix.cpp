// The outbox's lock on POSIX: flock on a file of its own, which locks
// across processes and across the open descriptions of one process alike.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "linedb/line_outbox_lock.h"

namespace kx::linedb {

OutboxLock::OutboxLock(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        failure_ = std::error_code(errno, std::generic_category());
        return;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        failure_ = std::error_code(errno, std::generic_category());
        ::close(fd);
        return;
    }
    handle_ = fd;
}

OutboxLock::~OutboxLock() {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));  // gives the lock up
}

}  // namespace kx::linedb

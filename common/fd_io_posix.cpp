#include <unistd.h>

#include <cerrno>

#include "common/fd_io.h"

namespace kx {

ssize_t ReadRetry(int fd, void* Buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, Buffer, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

ssize_t WriteRetry(int fd, const void* Buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::write(fd, Buffer, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

bool WriteAll(int fd, const void* Buffer, std::size_t size) {
    const auto* bytes = static_cast<const char*>(Buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = WriteRetry(fd, bytes + done, size - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd wait{fd, POLLOUT, 0};
        if (PollRetry(&wait, 1, -1) < 0) return false;
    }
    return true;
}

int PollRetry(pollfd* fds, nfds_t count, int timeout_ms) {
    for (;;) {
        const int result = ::poll(fds, count, timeout_ms);
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace kx

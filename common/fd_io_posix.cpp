#include <unistd.h>

#include <cerrno>

#include "fd_io.h"

namespace kx {

ssize_t ReadRetry(int Fd, void* Buffer, std::size_t Size) {
    for (;;) {
        const ssize_t count = ::read(Fd, Buffer, Size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

ssize_t WriteRetry(int Fd, const void* Buffer, std::size_t Size) {
    for (;;) {
        const ssize_t count = ::write(Fd, Buffer, Size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

bool WriteAll(int Fd, const void* Buffer, std::size_t Size) {
    const auto* bytes = static_cast<const char*>(Buffer);
    std::size_t done = 0;
    while (done < Size) {
        const ssize_t put = WriteRetry(Fd, bytes + done, Size - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd wait{Fd, POLLOUT, 0};
        if (PollRetry(&wait, 1, -1) < 0) return false;
    }
    return true;
}

int PollRetry(pollfd* Fds, nfds_t Count, int TimeoutMs) {
    for (;;) {
        const int result = ::poll(Fds, Count, TimeoutMs);
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace kx

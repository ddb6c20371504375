#include <sys/eventfd.h>

#include <cstdint>

#include "common/event_fd.h"
#include "common/fd_io.h"

namespace kx {

int NewEventFd() {
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void SignalEvent(int event_fd) {
    const std::uint64_t one = 1;
    // The only failure on a valid eventfd is a full counter, which is still signalled.
    (void)WriteRetry(event_fd, &one, sizeof one);
}

void ResetEvent(int event_fd) {
    std::uint64_t value = 0;
    (void)ReadRetry(event_fd, &value, sizeof value);
}

bool IsSignalled(int event_fd) {
    pollfd fd{event_fd, POLLIN, 0};
    return PollRetry(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

}  // namespace kx

/*
 * Linux descriptor helpers: UniqueFd closes the descriptor it owns, an eventfd serves as a
 * manual-reset event that SignalEvent sets and ResetEvent drains, and every wait goes through
 * PollRetry.
 */
#include "event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kx {

UniqueFd& UniqueFd::operator=(UniqueFd&& Other) noexcept {
    // The self-check stops a self-move from closing the descriptor it still holds.
    if (this != &Other) Reset(Other.Release());
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int Fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = Fd;
}

int NewEventFd() {
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void CloseEvent(int EventFd) {
    if (EventFd >= 0) ::close(EventFd);
}

void SignalEvent(int EventFd) {
    const std::uint64_t one = 1;
    // The only failure on a valid eventfd is a full counter, which is still signalled.
    while (::write(EventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ResetEvent(int EventFd) {
    std::uint64_t value = 0;
    // One read returns the whole counter and sets it to zero, however many signals built it up; on
    // a zero counter the non-blocking read fails with EAGAIN and the event stays unsignalled.
    while (::read(EventFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool IsSignalled(int EventFd) {
    pollfd fd{EventFd, POLLIN, 0};
    return PollRetry(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

int PollRetry(pollfd* Fds, nfds_t Count, int TimeoutMs) {
    for (;;) {
        const int result = ::poll(Fds, Count, TimeoutMs);
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace kx

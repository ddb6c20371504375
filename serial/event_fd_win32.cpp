// The link's events and waits on Windows: an "event descriptor" is a
// manual-reset kernel event, its handle carried in an int (Windows handles
// are 32-bit values, see HandleToLong), and PollRetry waits for the first of
// several with WaitForMultipleObjects.
#include <array>

#include "event_fd.h"
#include "win32_api.h"

namespace kx {

namespace {

HANDLE AsHandle(int Event) {
    return LongToHandle(Event);
}

// POLLIN when signalled, POLLNVAL when the handle is not a valid one.
short EventState(int Event) {
    switch (::WaitForSingleObject(AsHandle(Event), 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            return POLLIN;
        case WAIT_TIMEOUT:
            return 0;
        default:
            return POLLNVAL;
    }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int Fd) {
    CloseEvent(fd_);
    fd_ = Fd;
}

int NewEventFd() {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event == nullptr ? -1 : static_cast<int>(HandleToLong(event));
}

void CloseEvent(int EventFd) {
    if (EventFd >= 0) ::CloseHandle(AsHandle(EventFd));
}

void SignalEvent(int EventFd) {
    ::SetEvent(AsHandle(EventFd));
}

void ResetEvent(int EventFd) {
    ::ResetEvent(AsHandle(EventFd));
}

bool IsSignalled(int EventFd) {
    return EventState(EventFd) == POLLIN;
}

// Waits for the first signalled event. POLLOUT is reported at once: a
// Windows device write waits for its own completion (comm_device_win32.cpp).
int PollRetry(pollfd* Fds, nfds_t Count, int TimeoutMs) {
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
    DWORD waited = 0;
    bool ready = false;
    for (nfds_t i = 0; i < Count; ++i) {
        Fds[i].revents = 0;
        if (Fds[i].fd < 0) continue;
        if ((Fds[i].events & POLLOUT) != 0) ready = true;
        if ((Fds[i].events & POLLIN) != 0 && waited < handles.size()) {
            handles[waited++] = AsHandle(Fds[i].fd);
        }
    }
    if (!ready && waited > 0) {
        const DWORD limit = TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs);
        (void)::WaitForMultipleObjects(waited, handles.data(), FALSE, limit);
    } else if (!ready && TimeoutMs != 0) {
        ::Sleep(TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs));
    }
    // The state of each after the wait; a failed wait shows as POLLNVAL.
    int result = 0;
    for (nfds_t i = 0; i < Count; ++i) {
        if (Fds[i].fd < 0) continue;
        if ((Fds[i].events & POLLOUT) != 0) Fds[i].revents |= POLLOUT;
        if ((Fds[i].events & POLLIN) != 0) Fds[i].revents |= EventState(Fds[i].fd);
        if (Fds[i].revents != 0) ++result;
    }
    return result;
}

}  // namespace kx

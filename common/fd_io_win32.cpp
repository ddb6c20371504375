// Descriptor I/O on Windows: reads and writes on the C runtime's
// descriptors. PollRetry waits on kernel objects (events, held by their
// handle values: POLLIN when signalled) with
// WaitForMultipleObjects; POLLOUT is reported at once, since a Windows
// serial write waits for its own completion (comm_device_win32.cpp).
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>

#include "descriptor_handle.h"
#include "fd_io.h"

namespace kx {

HANDLE DescriptorHandle(int fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    return handle != -1 ? HandleFromValue(handle) : LongToHandle(fd);
}

namespace {

// POLLIN when signalled, POLLNVAL when there is nothing valid to wait on.
short ObjectState(int Fd) {
    const HANDLE handle = DescriptorHandle(Fd);
    if (handle == INVALID_HANDLE_VALUE) return POLLNVAL;
    switch (::WaitForSingleObject(handle, 0)) {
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

ssize_t ReadRetry(int Fd, void* Buffer, std::size_t Size) {
    for (;;) {
        const int got = ::_read(Fd, Buffer, static_cast<unsigned>(Size));
        if (got >= 0 || errno != EINTR) return got;
    }
}

ssize_t WriteRetry(int Fd, const void* Buffer, std::size_t Size) {
    for (;;) {
        const int put = ::_write(Fd, Buffer, static_cast<unsigned>(Size));
        if (put >= 0 || errno != EINTR) return put;
    }
}

bool WriteAll(int Fd, const void* Buffer, std::size_t Size) {
    const auto* bytes = static_cast<const char*>(Buffer);
    while (Size > 0) {
        const ssize_t put = WriteRetry(Fd, bytes, Size);
        if (put <= 0) return false;
        bytes += put;
        Size -= static_cast<std::size_t>(put);
    }
    return true;
}

int PollRetry(pollfd* Fds, nfds_t Count, int TimeoutMs) {
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
    DWORD waited = 0;
    bool ready = false;
    for (nfds_t i = 0; i < Count; ++i) {
        Fds[i].revents = 0;
        if (Fds[i].fd < 0) continue;
        if ((Fds[i].events & POLLOUT) != 0) ready = true;
        const HANDLE handle = DescriptorHandle(Fds[i].fd);
        if ((Fds[i].events & POLLIN) != 0 && handle != INVALID_HANDLE_VALUE &&
            waited < handles.size()) {
            handles[waited++] = handle;
        }
    }
    const DWORD limit = TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs);
    if (!ready && waited > 0) {
        (void)::WaitForMultipleObjects(waited, handles.data(), FALSE, limit);
    } else if (!ready && TimeoutMs != 0) {
        ::Sleep(limit);
    }
    // The state of each after the wait; a failed wait shows as POLLNVAL.
    int result = 0;
    for (nfds_t i = 0; i < Count; ++i) {
        if (Fds[i].fd < 0) continue;
        if ((Fds[i].events & POLLOUT) != 0) Fds[i].revents |= POLLOUT;
        if ((Fds[i].events & POLLIN) != 0) Fds[i].revents |= ObjectState(Fds[i].fd);
        if (Fds[i].revents != 0) ++result;
    }
    return result;
}

}  // namespace kx

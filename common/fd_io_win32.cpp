// Descriptor I/O on Windows: reads and writes on the C runtime's
// descriptors. PollRetry waits on kernel objects (events, held by their
// handle values: POLLIN when signalled) with
// WaitForMultipleObjects; POLLOUT is reported at once, since a Windows
// serial write waits for its own completion (comm_device_win32.cpp).
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>

#include "common/fd_io.h"
#include "common/win32/descriptor_handle.h"

namespace kx {

HANDLE DescriptorHandle(int fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    return handle != -1 ? HandleFromValue(handle) : LongToHandle(fd);
}

namespace {

// POLLIN when signalled, POLLNVAL when there is nothing valid to wait on.
short ObjectState(int fd) {
    const HANDLE handle = DescriptorHandle(fd);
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

ssize_t ReadRetry(int fd, void* Buffer, std::size_t size) {
    for (;;) {
        const int got = ::_read(fd, Buffer, static_cast<unsigned>(size));
        if (got >= 0 || errno != EINTR) return got;
    }
}

ssize_t WriteRetry(int fd, const void* Buffer, std::size_t size) {
    for (;;) {
        const int put = ::_write(fd, Buffer, static_cast<unsigned>(size));
        if (put >= 0 || errno != EINTR) return put;
    }
}

bool WriteAll(int fd, const void* Buffer, std::size_t size) {
    const auto* bytes = static_cast<const char*>(Buffer);
    while (size > 0) {
        const ssize_t put = WriteRetry(fd, bytes, size);
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

int PollRetry(pollfd* fds, nfds_t count, int timeout_ms) {
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
    DWORD waited = 0;
    bool ready = false;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd < 0) continue;
        if ((fds[i].events & POLLOUT) != 0) ready = true;
        const HANDLE handle = DescriptorHandle(fds[i].fd);
        if ((fds[i].events & POLLIN) != 0 && handle != INVALID_HANDLE_VALUE &&
            waited < handles.size()) {
            handles[waited++] = handle;
        }
    }
    const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (!ready && waited > 0) {
        (void)::WaitForMultipleObjects(waited, handles.data(), FALSE, limit);
    } else if (!ready && timeout_ms != 0) {
        ::Sleep(limit);
    }
    // The state of each after the wait; a failed wait shows as POLLNVAL.
    int result = 0;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd < 0) continue;
        if ((fds[i].events & POLLOUT) != 0) fds[i].revents |= POLLOUT;
        if ((fds[i].events & POLLIN) != 0) fds[i].revents |= ObjectState(fds[i].fd);
        if (fds[i].revents != 0) ++result;
    }
    return result;
}

}  // namespace kx

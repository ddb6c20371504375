// The event on Windows: a manual-reset kernel event, held as a C runtime
// descriptor over its handle (so that UniqueFd closes it), and waited on by
// PollRetry (fd_io_win32.cpp).
#include <io.h>
#include <windows.h>

#include "event_fd.h"

namespace kx {

namespace {

HANDLE AsHandle(int EventFd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(EventFd));
}

}  // namespace

int NewEventFd() {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return -1;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(event), 0);
    if (fd < 0) ::CloseHandle(event);
    return fd;
}

void SignalEvent(int EventFd) {
    ::SetEvent(AsHandle(EventFd));
}

void ResetEvent(int EventFd) {
    ::ResetEvent(AsHandle(EventFd));
}

bool IsSignalled(int EventFd) {
    return ::WaitForSingleObject(AsHandle(EventFd), 0) == WAIT_OBJECT_0;
}

}  // namespace kx

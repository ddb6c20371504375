// The event on Windows: a manual-reset kernel event, its handle value held
// as the descriptor (unique_fd_win32.cpp closes it), and waited on by
// PollRetry (fd_io_win32.cpp).
#include <windows.h>

#include "event_fd.h"

namespace kx {

namespace {

HANDLE AsHandle(int EventFd) {
    return LongToHandle(EventFd);
}

}  // namespace

int NewEventFd() {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event == nullptr ? -1 : static_cast<int>(HandleToLong(event));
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

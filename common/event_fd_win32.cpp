// The event on Windows: a manual-reset kernel event, its handle value held
// as the descriptor (unique_fd_win32.cpp closes it), and waited on by
// PollRetry (fd_io_win32.cpp).
#include <windows.h>

#include "common/event_fd.h"

namespace kx {

namespace {

HANDLE AsHandle(int event_fd) {
    return LongToHandle(event_fd);
}

}  // namespace

int NewEventFd() {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event == nullptr ? -1 : static_cast<int>(HandleToLong(event));
}

void SignalEvent(int event_fd) {
    ::SetEvent(AsHandle(event_fd));
}

void ResetEvent(int event_fd) {
    ::ResetEvent(AsHandle(event_fd));
}

bool IsSignalled(int event_fd) {
    return ::WaitForSingleObject(AsHandle(event_fd), 0) == WAIT_OBJECT_0;
}

}  // namespace kx

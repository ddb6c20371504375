// The event: a manual-reset signal that one thread raises and another waits
// for, with PollRetry (fd_io.h) beside other descriptors or with a Qt
// notifier. The serial link's stop signal and its transmit queue's doorbell
// are events, and on Linux so is the window's wake-up (console/qt_wake.h).
// On Linux an eventfd (event_fd_linux.cpp), on Windows a manual-reset kernel
// event held by its handle value (event_fd_win32.cpp).
#pragma once

namespace kx {

// A new event, unsignalled (on Linux non-blocking and close-on-exec), or -1.
int NewEventFd();
// Makes the event readable (a manual-reset event: nobody reads it back).
void SignalEvent(int event_fd);
// Takes the event back to unsignalled.
void ResetEvent(int event_fd);
// True when the event is signalled, without waiting.
bool IsSignalled(int event_fd);

}  // namespace kx

// The eventfd used as a manual-reset event: the serial link's stop signal and
// its transmit queue's doorbell, and the wake-up of the window's notice queue.
#pragma once

namespace kx {

// A new non-blocking, close-on-exec eventfd, or -1.
int NewEventFd();
// Makes the event readable (a manual-reset event: nobody reads it back).
void SignalEvent(int EventFd);
// Takes the event back to unsignalled.
void ResetEvent(int EventFd);
// True when the event is signalled, without waiting.
bool IsSignalled(int EventFd);

}  // namespace kx

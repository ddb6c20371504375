// Small descriptor helpers shared by the link threads: an owning descriptor,
// the eventfd used as the stop signal and as the transmit queue's doorbell,
// and one poll that retries on EINTR. On Windows (event_fd_win32.cpp, with
// win32/poll.h) the same calls work on manual-reset kernel events.
#pragma once

#include <poll.h>

namespace kx {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : fd_(Fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& Other) noexcept : fd_(Other.Release()) {}
    UniqueFd& operator=(UniqueFd&& Other) noexcept;
    ~UniqueFd() { Reset(); }

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int Fd = -1);

  private:
    int fd_ = -1;
};

// A new non-blocking, close-on-exec eventfd, or -1.
int NewEventFd();
// Closes an event; harmless for -1.
void CloseEvent(int EventFd);
// Makes the event readable (a manual-reset event: nobody reads it back).
void SignalEvent(int EventFd);
// Takes the event back to unsignalled (the transmit queue's doorbell).
void ResetEvent(int EventFd);
// True when the event is signalled, without waiting.
bool IsSignalled(int EventFd);
// poll() that retries on EINTR; returns poll's result.
int PollRetry(pollfd* Fds, nfds_t Count, int TimeoutMs);

}  // namespace kx

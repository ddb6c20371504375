// What the receive and transmit threads share: a thread that is created
// suspended, the request to raise its priority, and the hangup notice.
#pragma once

#include <functional>
#include <future>
#include <thread>

#include "serial/comm.h"

namespace kx {

// The system thread starts at once but runs body only after Resume(). One
// released without Resume() ends without ever running body.
class SuspendedThread {
  public:
    SuspendedThread(CommSystem& system, std::function<void()> body);
    ~SuspendedThread();
    SuspendedThread(const SuspendedThread&) = delete;
    SuspendedThread& operator=(const SuspendedThread&) = delete;

    void Resume();
    // Waits for the thread to end (releasing it unrun if never resumed).
    void Join();

  private:
    void Decide(bool run);

    std::promise<bool> gate_;
    bool decided_ = false;
    std::thread thread_;
};

// Asks for a nicer (negative) or plainer priority for the calling thread;
// a refusal is ignored.
void RequestThreadPriority(int nice);

// Posts RequestHangupNotice; whether it got through is not looked at.
void PostHangupRequest(TNoticeTarget& notice_window);

}  // namespace kx

// TReplyDelay: the single-shot wait before a reply the script engine holds
// back, for a window that drives a unit session. The wait is never cut
// short: its end is a deadline on the monotonic clock, and a timer that
// fires before it (Qt timers may fire a little early) is started again for
// the rest. At the deadline it calls elapsed once, inside RunHandler.
#pragma once

#include <chrono>
#include <functional>

class QObject;
class QTimer;

namespace kx {

class TReplyDelay {
  public:
    // The timer is a child of parent, named name.
    TReplyDelay(QObject* parent, const char* name, std::function<void()> elapsed);

    void Start(int milliseconds);
    void Cancel();
    QTimer* Timer() const { return timer_; }

  private:
    // For each firing: true once the deadline has passed; before that the
    // timer is started again for the time left.
    bool Over();

    QTimer* timer_;
    std::chrono::steady_clock::time_point due_;
    std::function<void()> elapsed_;
};

}  // namespace kx

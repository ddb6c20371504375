// TQtNoticeTarget: where the serial link's threads post their notices.
//
// PostNotice (any thread) appends the notice to a queue under a short lock
// and, when the queue was empty, wakes the user-interface thread (TQtWake).
// There the event loop hands every
// queued notice to OnNotice, one at a time and in the order they were posted.
// Posting never waits for the user-interface thread, and the link threads
// never call into Qt: the queue and its lock are all they share with the
// user-interface thread.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "serial/comm.h"

namespace kx {

class TQtWake;

class TQtNoticeTarget : public QObject, public TNoticeTarget {
    Q_OBJECT
  public:
    using TNoticeHandler = std::function<void(TNotice& notice)>;

    // Throws std::system_error when the wake-up cannot be made.
    explicit TQtNoticeTarget(QObject* parent = nullptr);
    ~TQtNoticeTarget() override;

    TQtNoticeTarget(const TQtNoticeTarget&) = delete;
    TQtNoticeTarget& operator=(const TQtNoticeTarget&) = delete;

    // Any thread.
    bool PostNotice(TNotice notice) noexcept override;

    // User-interface thread; set before the link starts.
    TNoticeHandler OnNotice;

  private:
    void Deliver();

    TQtWake* wake_ = nullptr;
    std::mutex mutex_;
    std::deque<TNotice> queue_;  // guarded by mutex_
};

}  // namespace kx

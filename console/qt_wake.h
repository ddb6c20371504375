// TQtWake: lets any thread wake the user-interface thread, whose event loop
// then runs on_wake. Wake never waits and never calls into Qt; wakes that come
// before on_wake has run are merged into one run. on_wake runs after the wake
// is cleared, so a wake during it brings another run.
//   Linux:   the shared event (event_fd.h, an eventfd) watched by a
//            QSocketNotifier (qt_wake_linux.cpp);
//   Windows: a manual-reset event watched by a QWinEventNotifier
//            (qt_wake_win32.cpp).
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

namespace kx {

class TQtWake : public QObject {
  public:
    // Throws std::system_error when the system object cannot be made.
    explicit TQtWake(std::function<void()> on_wake, QObject* parent = nullptr);
    ~TQtWake() override;
    TQtWake(const TQtWake&) = delete;
    TQtWake& operator=(const TQtWake&) = delete;

    // Any thread.
    void Wake() noexcept;

  private:
    void Run();

    std::function<void()> on_wake_;
    std::intptr_t handle_ = -1;  // the eventfd, or the event's handle
    QObject* notifier_ = nullptr;
};

}  // namespace kx

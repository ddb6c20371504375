#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

#include "common/event_fd.h"
#include "console/qt_wake.h"

namespace kx {

TQtWake::TQtWake(std::function<void()> on_wake, QObject* parent)
    : QObject(parent), on_wake_(std::move(on_wake)) {
    const int fd = NewEventFd();
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    handle_ = fd;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TQtWake::Run);
    notifier_ = notifier;
}

TQtWake::~TQtWake() {
    delete notifier_;
    ::close(static_cast<int>(handle_));
}

void TQtWake::Wake() noexcept {
    // Never waits: the event is non-blocking and its counter cannot come
    // near its limit.
    SignalEvent(static_cast<int>(handle_));
}

void TQtWake::Run() {
    ResetEvent(static_cast<int>(handle_));
    if (on_wake_) on_wake_();
}

}  // namespace kx

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

#include "qt_wake.h"

namespace kx {

TQtWake::TQtWake(std::function<void()> OnWake, QObject* parent)
    : QObject(parent), on_wake_(std::move(OnWake)) {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
    // Adds one to the eventfd's counter; with EFD_NONBLOCK this never waits
    // (the counter cannot come near its limit).
    const std::uint64_t one = 1;
    while (::write(static_cast<int>(handle_), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TQtWake::Run() {
    std::uint64_t count = 0;
    while (::read(static_cast<int>(handle_), &count, sizeof count) < 0 && errno == EINTR) {
    }
    if (on_wake_) on_wake_();
}

}  // namespace kx

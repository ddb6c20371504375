#include "qt_notice_target.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace kx {

TQtNoticeTarget::TQtNoticeTarget(QObject* parent)
    : QObject(parent), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &TQtNoticeTarget::Deliver);
}

TQtNoticeTarget::~TQtNoticeTarget() {
    delete wakeNotifier_;
    ::close(wakeFd_);
}

bool TQtNoticeTarget::PostNotice(TNotice notice) noexcept {
    try {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            wake = queue_.empty();
            queue_.push_back(std::move(notice));
        }
        if (wake) {
            // Adds one to the eventfd's counter; with EFD_NONBLOCK this never
            // waits (the counter cannot come near its limit).
            const std::uint64_t one = 1;
            while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

void TQtNoticeTarget::Deliver() {
    std::uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
        TNotice notice;
        {
            const std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            notice = std::move(queue_.front());
            queue_.pop_front();
        }
        if (OnNotice) OnNotice(notice);
    }
}

}  // namespace kx

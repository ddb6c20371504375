#include "qt_notice_target.h"

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>
#include <utility>

#include "event_fd.h"

namespace kx {

TQtNoticeTarget::TQtNoticeTarget(QObject* parent) : QObject(parent), wakeFd_(NewEventFd()) {
    if (!wakeFd_.Valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
    wakeNotifier_ = new QSocketNotifier(wakeFd_.Get(), QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &TQtNoticeTarget::Deliver);
}

TQtNoticeTarget::~TQtNoticeTarget() {
    delete wakeNotifier_;
}

bool TQtNoticeTarget::PostNotice(TNotice notice) noexcept {
    try {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            wake = queue_.empty();
            queue_.push_back(std::move(notice));
        }
        // Never waits: the eventfd is non-blocking and its counter cannot
        // come near its limit.
        if (wake) SignalEvent(wakeFd_.Get());
        return true;
    } catch (...) {
        return false;
    }
}

void TQtNoticeTarget::Deliver() {
    ResetEvent(wakeFd_.Get());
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

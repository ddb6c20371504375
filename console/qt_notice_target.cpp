#include "console/qt_notice_target.h"

#include <utility>

#include "console/qt_wake.h"

namespace kx {

TQtNoticeTarget::TQtNoticeTarget(QObject* parent)
    : QObject(parent), wake_(new TQtWake([this] { Deliver(); }, this)) {}

TQtNoticeTarget::~TQtNoticeTarget() {
    delete wake_;
}

bool TQtNoticeTarget::PostNotice(TNotice notice) noexcept {
    try {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            wake = queue_.empty();
            queue_.push_back(std::move(notice));
        }
        if (wake) wake_->Wake();
        return true;
    } catch (...) {
        return false;
    }
}

void TQtNoticeTarget::Deliver() {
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

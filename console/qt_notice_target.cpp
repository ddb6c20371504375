#include "qt_notice_target.h"

#include <QCoreApplication>
#include <new>
#include <utility>

namespace kx {
namespace {

const QEvent::Type kNoticeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class NoticeEvent : public QEvent {
  public:
    explicit NoticeEvent(TNotice notice) : QEvent(kNoticeEventType), Notice(std::move(notice)) {}
    TNotice Notice;
};

}  // namespace

TQtNoticeTarget::TQtNoticeTarget(QObject* parent) : QObject(parent) {}

bool TQtNoticeTarget::PostNotice(TNotice notice) noexcept {
    try {
        // postEvent takes ownership and queues under Qt's own lock; it does not
        // wait for the user-interface thread.
        QCoreApplication::postEvent(this, new NoticeEvent(std::move(notice)));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TQtNoticeTarget::customEvent(QEvent* event) {
    if (event->type() != kNoticeEventType) {
        QObject::customEvent(event);
        return;
    }
    auto* notice = static_cast<NoticeEvent*>(event);
    if (OnNotice) OnNotice(notice->Notice);
}

}  // namespace kx

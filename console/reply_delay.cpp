#include "console/reply_delay.h"

#include <QTimer>
#include <utility>

#include "console/error_box.h"

namespace kx {

TReplyDelay::TReplyDelay(QObject* parent, const char* name, std::function<void()> elapsed)
    : timer_(new QTimer(parent)), elapsed_(std::move(elapsed)) {
    timer_->setObjectName(QString::fromLatin1(name));
    timer_->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the reply must never leave early.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
        RunHandler([this] {
            if (Over()) elapsed_();
        });
    });
}

void TReplyDelay::Start(int milliseconds) {
    const std::chrono::milliseconds delay(milliseconds);
    due_ = std::chrono::steady_clock::now() + delay;
    timer_->start(delay);
}

void TReplyDelay::Cancel() {
    timer_->stop();
}

bool TReplyDelay::Over() {
    const auto left = due_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    timer_->start(std::chrono::ceil<std::chrono::milliseconds>(left));
    return false;
}

}  // namespace kx

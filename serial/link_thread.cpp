#include "link_thread.h"

namespace kx {

SuspendedThread::SuspendedThread(CommSystem& System, std::function<void()> Body) {
    std::shared_future<bool> go = gate_.get_future().share();
    thread_ = System.NewThread([go = std::move(go), body = std::move(Body)] {
        if (go.get()) body();
    });
}

SuspendedThread::~SuspendedThread() {
    Join();
}

void SuspendedThread::Decide(bool Run) {
    if (decided_) return;
    decided_ = true;
    gate_.set_value(Run);
}

void SuspendedThread::Resume() {
    Decide(true);
}

void SuspendedThread::Join() {
    Decide(false);
    if (thread_.joinable()) thread_.join();
}

void PostHangupRequest(TNoticeTarget& NoticeWindow) {
    (void)NoticeWindow.PostNotice(TNotice{.Kind = TNoticeKind::RequestHangupNotice});
}

}  // namespace kx

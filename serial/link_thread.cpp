/*
 * Runs a body on a system thread that waits on a one-shot promise. Resume sets the promise true so
 * the body runs. Join or the destructor sets it false if it was still unset, then joins the
 * thread.
 */
#include "serial/link_thread.h"

namespace kx {

SuspendedThread::SuspendedThread(CommSystem& system, std::function<void()> body) {
    std::shared_future<bool> go = gate_.get_future().share();
    thread_ = system.NewThread([go = std::move(go), body = std::move(body)] {
        if (go.get()) body();
    });
}

SuspendedThread::~SuspendedThread() {
    Join();
}

void SuspendedThread::Decide(bool run) {
    // A promise can be set only once, so any Resume or Join after the first decision skips it.
    if (decided_) return;
    decided_ = true;
    gate_.set_value(run);
}

void SuspendedThread::Resume() {
    Decide(true);
}

void SuspendedThread::Join() {
    Decide(false);
    if (thread_.joinable()) thread_.join();
}

void PostHangupRequest(TNoticeTarget& notice_window) {
    (void)notice_window.PostNotice(TNotice{.Kind = TNoticeKind::RequestHangupNotice});
}

}  // namespace kx

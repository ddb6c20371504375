/*
 * The transmit thread and its queue. Post may be called from other threads: it appends under
 * queue_mutex_ and then signals the doorbell event. Run takes requests one at a time, has
 * WriteBuffer write each one whole, and sleeps on the stop event and the doorbell while the queue
 * is empty. On exit Execute purges the output side and only then closes the queue. From then on
 * Post returns false, and the requests still queued are freed.
 */
#include "serial/write_thread.h"

#include <array>
#include <stdexcept>

#include "common/event_fd.h"
#include "common/fd_io.h"

namespace kx {

namespace {
constexpr int kTransmitPriority = -1;  // one step above normal
}

TWriteThread::TWriteThread(kx::CommDevice& port, int stop_event, TNoticeTarget& notice_window,
                           kx::CommSystem& system)
    : port_(port),
      stop_event_(stop_event),
      notice_window_(notice_window),
      doorbell_(system.NewEvent()) {
    // The throw comes before the thread exists, so a failed construction leaves nothing to join.
    if (!doorbell_.Valid()) throw std::runtime_error("no event for the transmit queue");
    thread_ = std::make_unique<kx::SuspendedThread>(system, [this] { Execute(); });
}

bool TWriteThread::Post(WriteRequest request) {
    {
        const std::scoped_lock lock(queue_mutex_);
        // The flag is tested under the same lock that CloseQueue holds while it empties the queue,
        // so no request can land in a queue that will never be read.
        if (queue_closed_) return false;
        try {
            queue_.push_back(std::move(request));
        } catch (const std::bad_alloc&) {
            // If the deque cannot grow, the request and its block are destroyed here, and the
            // caller learns it from false.
            return false;
        }
    }
    // The event is signalled after unlocking. A wake that finds nothing is harmless: Run just
    // finds the queue empty and polls again.
    kx::SignalEvent(doorbell_.Get());
    return true;
}

std::optional<WriteRequest> TWriteThread::TakeRequest() {
    const std::scoped_lock lock(queue_mutex_);
    if (queue_.empty()) return std::nullopt;
    WriteRequest request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

void TWriteThread::CloseQueue() {
    std::deque<WriteRequest> dropped;
    {
        const std::scoped_lock lock(queue_mutex_);
        queue_closed_ = true;
        dropped.swap(queue_);
    }
    // The blocks of unsent requests are freed here, outside the lock.
}

void TWriteThread::Execute() {
    kx::RequestThreadPriority(kTransmitPriority);
    Run();
    // Purging before the queue is closed drops what the driver still holds. Posts can still
    // succeed until CloseQueue runs, and those requests are then dropped with the rest.
    port_.Purge(kx::PurgeSide::kOutput);
    CloseQueue();
}

void TWriteThread::Run() {
    // It starts true, so the first idle moment reports an empty queue. After that, only an idle
    // moment that follows a written request reports it, so each idle period gives one notice.
    bool notify_when_idle = true;
    for (;;) {
        std::optional<WriteRequest> request = TakeRequest();
        if (!request) {
            if (notify_when_idle &&
                !notice_window_.PostNotice(TNotice{.Kind = TNoticeKind::SendDataEmptyNotice})) {
                kx::PostHangupRequest(notice_window_);
                return;
            }
            notify_when_idle = false;
            std::array<pollfd, 2> fds{{{stop_event_, POLLIN, 0}, {doorbell_.Get(), POLLIN, 0}}};
            if (kx::PollRetry(fds.data(), fds.size(), -1) < 0) {
                kx::PostHangupRequest(notice_window_);
                return;
            }
            if (fds[0].revents != 0) return;
            // The reset comes before the next TakeRequest, so a Post made just after it is either
            // found by that take or signals the event again. No request is left waiting unseen.
            kx::ResetEvent(doorbell_.Get());
            continue;
        }
        // A stop that is set while requests remain drops them one by one without writing.
        if (kx::IsSignalled(stop_event_)) return;  // dropped unwritten
        if (!WriteBuffer(request->Block.get(), request->Count)) return;
        notify_when_idle = true;
    }
}

bool TWriteThread::WriteBuffer(const std::uint8_t* block, std::size_t count) {
    std::size_t offset = 0;
    while (offset < count) {
        std::size_t written = 0;
        switch (port_.Write(block + offset, count - offset, written)) {
            case kx::IoResult::kDone:
                // Partial writes move the offset along: if the driver takes 600 of 1000 bytes, the
                // next write starts at 600 with 400 bytes.
                offset += written;
                continue;
            case kx::IoResult::kWouldBlock:
                break;
            case kx::IoResult::kClosed:
                return false;
            case kx::IoResult::kNotSupported:
            case kx::IoResult::kFailed:
                kx::PostHangupRequest(notice_window_);
                return false;
        }
        // The driver is full: wait until it takes more, or for the stop signal.
        std::array<pollfd, 2> fds{{{stop_event_, POLLIN, 0}, {port_.Handle(), POLLOUT, 0}}};
        if (kx::PollRetry(fds.data(), fds.size(), -1) < 0) {
            kx::PostHangupRequest(notice_window_);
            return false;
        }
        if (fds[0].revents != 0) return false;  // the purge drops what the driver holds
        // A handle that was closed ends the write without a hangup.
        if ((fds[1].revents & POLLNVAL) != 0) return false;
    }
    return true;
}

}  // namespace kx

#include "write_thread.h"

#include <array>
#include <stdexcept>

#include "event_fd.h"
#include "fd_io.h"

namespace kx {

namespace {
constexpr int kTransmitPriority = -1;  // one step above normal
}

TWriteThread::TWriteThread(kx::CommDevice& Port, int StopEvent, TNoticeTarget& NoticeWindow,
                           kx::CommSystem& System)
    : port_(Port),
      stopEvent_(StopEvent),
      noticeWindow_(NoticeWindow),
      doorbell_(System.NewEvent()) {
    if (!doorbell_.Valid()) throw std::runtime_error("no event for the transmit queue");
    thread_ = std::make_unique<kx::SuspendedThread>(System, [this] { Execute(); });
}

bool TWriteThread::Post(WriteRequest Request) {
    {
        const std::scoped_lock lock(queueMutex_);
        if (queueClosed_) return false;
        try {
            queue_.push_back(std::move(Request));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    kx::SignalEvent(doorbell_.Get());
    return true;
}

std::optional<WriteRequest> TWriteThread::TakeRequest() {
    const std::scoped_lock lock(queueMutex_);
    if (queue_.empty()) return std::nullopt;
    WriteRequest request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

void TWriteThread::CloseQueue() {
    std::deque<WriteRequest> dropped;
    {
        const std::scoped_lock lock(queueMutex_);
        queueClosed_ = true;
        dropped.swap(queue_);
    }
    // The blocks of unsent requests are freed here, outside the lock.
}

void TWriteThread::Execute() {
    kx::RequestThreadPriority(kTransmitPriority);
    Run();
    port_.Purge(kx::PurgeSide::Output);
    CloseQueue();
}

void TWriteThread::Run() {
    bool notifyWhenIdle = true;
    for (;;) {
        std::optional<WriteRequest> request = TakeRequest();
        if (!request) {
            if (notifyWhenIdle &&
                !noticeWindow_.PostNotice(TNotice{.Kind = TNoticeKind::SendDataEmptyNotice})) {
                kx::PostHangupRequest(noticeWindow_);
                return;
            }
            notifyWhenIdle = false;
            std::array<pollfd, 2> fds{{{stopEvent_, POLLIN, 0}, {doorbell_.Get(), POLLIN, 0}}};
            if (kx::PollRetry(fds.data(), fds.size(), -1) < 0) {
                kx::PostHangupRequest(noticeWindow_);
                return;
            }
            if (fds[0].revents != 0) return;
            kx::ResetEvent(doorbell_.Get());
            continue;
        }
        if (kx::IsSignalled(stopEvent_)) return;  // dropped unwritten
        if (!WriteBuffer(request->Block.get(), request->Count)) return;
        notifyWhenIdle = true;
    }
}

bool TWriteThread::WriteBuffer(const std::uint8_t* Block, std::size_t Count) {
    std::size_t offset = 0;
    while (offset < Count) {
        std::size_t written = 0;
        switch (port_.Write(Block + offset, Count - offset, written)) {
            case kx::IoResult::Done:
                offset += written;
                continue;
            case kx::IoResult::WouldBlock:
                break;
            case kx::IoResult::Closed:
                return false;
            case kx::IoResult::NotSupported:
            case kx::IoResult::Failed:
                kx::PostHangupRequest(noticeWindow_);
                return false;
        }
        // The driver is full: wait until it takes more, or for the stop signal.
        std::array<pollfd, 2> fds{{{stopEvent_, POLLIN, 0}, {port_.Handle(), POLLOUT, 0}}};
        if (kx::PollRetry(fds.data(), fds.size(), -1) < 0) {
            kx::PostHangupRequest(noticeWindow_);
            return false;
        }
        if (fds[0].revents != 0) return false;  // the purge drops what the driver holds
        if ((fds[1].revents & POLLNVAL) != 0) return false;
    }
    return true;
}

}  // namespace kx

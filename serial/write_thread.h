// TWriteThread: writes the requests that SendData queues.
//
// Its queue is a first-in first-out list that the user-interface thread
// appends to without waiting (a short lock, never held across a wait) and an
// eventfd that wakes the thread. The thread writes each request whole,
// continuing partial writes and polling the port and the stop signal when the
// driver is full; it posts SendDataEmptyNotice when it starts idle and each
// time the queue runs empty after a write, and RequestHangupNotice when it
// fails. When it ends, the queue is closed: queued requests are dropped and
// freed, and later requests are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "common/unique_fd.h"
#include "serial/comm.h"
#include "serial/link_thread.h"

namespace kx {

// A request on the transmit queue: Count bytes in Block, followed by one zero
// byte. The block moves with the request and is freed once written or dropped.
struct WriteRequest {
    std::size_t Count = 0;
    std::unique_ptr<std::uint8_t[]> Block;
};

class TWriteThread {
  public:
    // Creates the thread suspended; throws when its queue cannot be made.
    TWriteThread(kx::CommDevice& port, int stop_event, TNoticeTarget& notice_window,
                 kx::CommSystem& system);
    void Start() { thread_->Resume(); }
    void Join() { thread_->Join(); }

    // Appends a request without waiting; false once the thread has ended.
    bool Post(WriteRequest request);

  private:
    void Execute();
    void Run();
    std::optional<WriteRequest> TakeRequest();
    bool WriteBuffer(const std::uint8_t* block, std::size_t count);
    void CloseQueue();

    kx::CommDevice& port_;
    int stop_event_;
    TNoticeTarget& notice_window_;
    kx::UniqueFd doorbell_;
    std::mutex queue_mutex_;
    std::deque<WriteRequest> queue_;
    bool queue_closed_ = false;
    // Last member: the thread must not start before the others exist.
    std::unique_ptr<kx::SuspendedThread> thread_;
};

}  // namespace kx

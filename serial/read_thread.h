// TReadThread: listens to the open port and posts what it hears.
//
// One read is outstanding at a time: the thread polls the port and the stop
// signal, gathers bytes until the read ends (read_timer.h) and posts the
// chunk as ReceiveDataNotice. On devices that keep line counters it also
// compares them on every wake and every 50 ms, and posts line errors
// (ReceiveErrorNotice) before carrier and ring changes (ModemStateNotice).
// A failure posts RequestHangupNotice and ends the thread; the stop signal
// ends it silently; a closed handle ends it silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "serial/comm.h"
#include "serial/link_thread.h"

namespace kx {

class TReadThread {
  public:
    // Creates the thread suspended.
    TReadThread(kx::CommDevice& port, int stop_event, TNoticeTarget& notice_window,
                kx::CommSystem& system);
    void Start() { thread_->Resume(); }
    void Join() { thread_->Join(); }

  private:
    void Execute();
    void Listen();
    bool HandleLineEvent();
    bool DeliverData(const std::uint8_t* bytes, std::size_t count);
    bool Post(TNotice notice);

    kx::CommDevice& port_;
    int stop_event_;
    TNoticeTarget& notice_window_;
    bool line_events_ = false;
    kx::LineCounters counters_;
    // Last member: the thread must not start before the others exist.
    std::unique_ptr<kx::SuspendedThread> thread_;
};

// The CE_ flags for the counters that grew from before to after.
std::uint32_t LineErrorFlags(const kx::LineCounters& before, const kx::LineCounters& after);
// ModemRlsdChanged and/or ModemRingDetected for the counters that grew.
std::uint32_t ModemEventCode(const kx::LineCounters& before, const kx::LineCounters& after);

}  // namespace kx

#include "read_thread.h"

#include <array>
#include <chrono>
#include <cstring>
#include <new>

#include "event_fd.h"
#include "fd_io.h"
#include "read_timer.h"

namespace kx {

namespace {

using Clock = std::chrono::steady_clock;

// How often line counters are compared while nothing else wakes the thread.
constexpr auto kLineEventPeriod = std::chrono::milliseconds(50);
// Two steps above normal, as far as the system lets an unprivileged user go.
constexpr int kReceivePriority = -2;

bool Grew(std::uint32_t Before, std::uint32_t After) {
    return After != Before;
}

}  // namespace

std::uint32_t LineErrorFlags(const kx::LineCounters& Before, const kx::LineCounters& After) {
    std::uint32_t flags = 0;
    if (Grew(Before.BufferOverrun, After.BufferOverrun)) flags |= CE_RXOVER;
    if (Grew(Before.Overrun, After.Overrun)) flags |= CE_OVERRUN;
    if (Grew(Before.Parity, After.Parity)) flags |= CE_RXPARITY;
    if (Grew(Before.Frame, After.Frame)) flags |= CE_FRAME;
    if (Grew(Before.Break, After.Break)) flags |= CE_BREAK;
    return flags;
}

std::uint32_t ModemEventCode(const kx::LineCounters& Before, const kx::LineCounters& After) {
    std::uint32_t code = 0;
    if (Grew(Before.CarrierChanges, After.CarrierChanges)) code |= ModemRlsdChanged;
    if (Grew(Before.Rings, After.Rings)) code |= ModemRingDetected;
    return code;
}

TReadThread::TReadThread(kx::CommDevice& Port, int StopEvent, TNoticeTarget& NoticeWindow,
                         kx::CommSystem& System)
    : port_(Port), stopEvent_(StopEvent), noticeWindow_(NoticeWindow) {
    thread_ = std::make_unique<kx::SuspendedThread>(System, [this] { Execute(); });
}

void TReadThread::Execute() {
    kx::RequestThreadPriority(kReceivePriority);
    switch (port_.ReadLineCounters(counters_)) {
        case kx::IoResult::Done:
            lineEvents_ = true;
            Listen();
            break;
        case kx::IoResult::NotSupported:  // a pseudo-terminal: no line events, not a failure
        case kx::IoResult::WouldBlock:
            lineEvents_ = false;
            Listen();
            break;
        case kx::IoResult::Closed:
            break;
        case kx::IoResult::Failed:
            kx::PostHangupRequest(noticeWindow_);
            break;
    }
    port_.Purge(kx::PurgeSide::Input);
}

void TReadThread::Listen() {
    std::array<std::uint8_t, kx::kReadSize> buffer{};
    auto nextLineCheck = Clock::now() + kLineEventPeriod;
    for (;;) {  // one read per turn
        if (kx::IsSignalled(stopEvent_)) return;
        kx::ReadTimer timer(port_.Timeouts(), Clock::now());
        std::size_t have = 0;
        for (auto now = Clock::now(); !timer.Ended(have, now); now = Clock::now()) {
            int timeout = timer.PollTimeoutMs(have, now);
            if (lineEvents_) {
                const auto untilCheck =
                    std::chrono::ceil<std::chrono::milliseconds>(nextLineCheck - now);
                timeout = kx::ShorterTimeout(
                    timeout, static_cast<int>(std::max<std::int64_t>(untilCheck.count(), 0)));
            }
            std::array<pollfd, 2> fds{{{stopEvent_, POLLIN, 0}, {port_.Handle(), POLLIN, 0}}};
            if (kx::PollRetry(fds.data(), fds.size(), timeout) < 0) {
                kx::PostHangupRequest(noticeWindow_);
                return;
            }
            if (fds[0].revents != 0) return;               // stop: whatever is pending
            if ((fds[1].revents & POLLNVAL) != 0) return;  // the port was closed
            const bool readable = fds[1].revents != 0;
            // Line events before data, as when both are signalled at once.
            if (lineEvents_ && (readable || Clock::now() >= nextLineCheck)) {
                if (!HandleLineEvent()) return;
                nextLineCheck = Clock::now() + kLineEventPeriod;
            }
            if (!readable) continue;
            std::size_t got = 0;
            switch (port_.Read(buffer.data() + have, buffer.size() - have, got)) {
                case kx::IoResult::Done:
                    have += got;
                    timer.OnBytes(have, Clock::now());
                    break;
                case kx::IoResult::WouldBlock:
                    break;
                case kx::IoResult::Closed:
                    return;
                case kx::IoResult::NotSupported:
                case kx::IoResult::Failed:
                    // Bytes read before the failure are still delivered.
                    if (have == 0 || DeliverData(buffer.data(), have)) {
                        kx::PostHangupRequest(noticeWindow_);
                    }
                    return;
            }
        }
        // A read that ended with no bytes (a total timeout) just starts the next one.
        if (have > 0 && !DeliverData(buffer.data(), have)) return;
    }
}

bool TReadThread::HandleLineEvent() {
    kx::LineCounters now;
    switch (port_.ReadLineCounters(now)) {
        case kx::IoResult::Done:
            break;
        case kx::IoResult::NotSupported:
        case kx::IoResult::WouldBlock:
            lineEvents_ = false;
            return true;
        case kx::IoResult::Closed:
            return false;
        case kx::IoResult::Failed:
            kx::PostHangupRequest(noticeWindow_);
            return false;
    }
    const std::uint32_t errors = LineErrorFlags(counters_, now);
    const std::uint32_t modem = ModemEventCode(counters_, now);
    counters_ = now;
    if (errors != 0 && !Post(TNotice{.Kind = TNoticeKind::ReceiveErrorNotice, .Flags = errors})) {
        return false;
    }
    if (modem != 0 && !Post(TNotice{.Kind = TNoticeKind::ModemStateNotice, .Flags = modem})) {
        return false;
    }
    return true;
}

bool TReadThread::DeliverData(const std::uint8_t* Bytes, std::size_t Count) {
    // Zero-filled: the byte after the chunk stays zero.
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[Count + 1]());
    if (!copy) {
        kx::PostHangupRequest(noticeWindow_);
        return false;
    }
    std::memcpy(copy.get(), Bytes, Count);
    return Post(
        TNotice{.Kind = TNoticeKind::ReceiveDataNotice, .Count = Count, .Block = std::move(copy)});
}

bool TReadThread::Post(TNotice Notice) {
    if (noticeWindow_.PostNotice(std::move(Notice))) return true;
    kx::PostHangupRequest(noticeWindow_);
    return false;
}

}  // namespace kx

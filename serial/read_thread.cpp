/*
 * The receive thread of an open port. Execute raises the thread's priority and reads the line
 * counters once to learn whether line events can be watched. It then runs Listen until a stop, a
 * closed port or a failure, and purges the input side whichever way it ends. Listen makes one
 * ReadTimer per read and polls the stop event and the port, waiting no longer than the shorter of
 * the read's time limit and the 50 ms counter period. It gathers bytes into one 2048-byte buffer
 * and posts them as a chunk once the timer says the read has ended. Every refused post becomes a
 * hangup request and ends the thread.
 */
#include "serial/read_thread.h"

#include <array>
#include <chrono>
#include <cstring>
#include <new>

#include "common/event_fd.h"
#include "common/fd_io.h"
#include "serial/read_timer.h"

namespace kx {

namespace {

using Clock = std::chrono::steady_clock;

// How often line counters are compared while nothing else wakes the thread.
constexpr auto kLineEventPeriod = std::chrono::milliseconds(50);
// Two steps above normal, as far as the system lets an unprivileged user go.
constexpr int kReceivePriority = -2;

// Any difference counts, not only an increase, so a counter that wraps from 4294967295 to 0 still
// reports a change.
bool Grew(std::uint32_t before, std::uint32_t after) {
    return after != before;
}

}  // namespace

// Each counter that changed sets its own flag, and several can be set at once: a parity count and
// a frame count that both changed give CE_RXPARITY | CE_FRAME.
std::uint32_t LineErrorFlags(const kx::LineCounters& before, const kx::LineCounters& after) {
    std::uint32_t flags = 0;
    if (Grew(before.buffer_overrun, after.buffer_overrun)) flags |= CE_RXOVER;
    if (Grew(before.overrun, after.overrun)) flags |= CE_OVERRUN;
    if (Grew(before.parity, after.parity)) flags |= CE_RXPARITY;
    if (Grew(before.frame, after.frame)) flags |= CE_FRAME;
    if (Grew(before.breaks, after.breaks)) flags |= CE_BREAK;
    return flags;
}

// Zero means that neither the carrier counter nor the ring counter changed.
std::uint32_t ModemEventCode(const kx::LineCounters& before, const kx::LineCounters& after) {
    std::uint32_t code = 0;
    if (Grew(before.carrier_changes, after.carrier_changes)) code |= ModemRlsdChanged;
    if (Grew(before.rings, after.rings)) code |= ModemRingDetected;
    return code;
}

TReadThread::TReadThread(kx::CommDevice& port, int stop_event, TNoticeTarget& notice_window,
                         kx::CommSystem& system)
    : port_(port), stop_event_(stop_event), notice_window_(notice_window) {
    // The thread is made in the body, after the members it uses are bound. It stays suspended
    // until Start, so Execute never sees a half-built object.
    thread_ = std::make_unique<kx::SuspendedThread>(system, [this] { Execute(); });
}

// The input purge runs after every outcome, including a stop and a failure that has already posted
// a hangup. A kWouldBlock on this first read switches line events off for the whole life of the
// thread.
void TReadThread::Execute() {
    kx::RequestThreadPriority(kReceivePriority);
    // This read fills counters_ as the baseline, so later comparisons report only changes made
    // after the thread started.
    switch (port_.ReadLineCounters(counters_)) {
        case kx::IoResult::kDone:
            line_events_ = true;
            Listen();
            break;
        case kx::IoResult::kNotSupported:  // a pseudo-terminal: no line events, not a failure
        case kx::IoResult::kWouldBlock:
            line_events_ = false;
            Listen();
            break;
        case kx::IoResult::kClosed:
            break;
        case kx::IoResult::kFailed:
            kx::PostHangupRequest(notice_window_);
            break;
    }
    port_.Purge(kx::PurgeSide::kInput);
}

void TReadThread::Listen() {
    // The buffer is reused for every read. have restarts at zero each turn, so each read's bytes
    // overwrite the chunk that was already delivered.
    std::array<std::uint8_t, kx::kReadSize> buffer{};
    auto next_line_check = Clock::now() + kLineEventPeriod;
    for (;;) {  // one read per turn
        if (kx::IsSignalled(stop_event_)) return;
        // A new timer for each read: its total timeout counts from this moment, and the port's
        // timeouts are read again, so a changed setting applies from the next read on.
        kx::ReadTimer timer(port_.Timeouts(), Clock::now());
        std::size_t have = 0;
        for (auto now = Clock::now(); !timer.Ended(have, now); now = Clock::now()) {
            int timeout = timer.PollTimeoutMs(have, now);
            if (line_events_) {
                const auto until_check =
                    std::chrono::ceil<std::chrono::milliseconds>(next_line_check - now);
                // Worked example: the read may wait 300 ms more and the counter check is due in 20
                // ms, so the poll waits 20 ms. An overdue check gives a negative value, which is
                // clamped to 0, so the poll only looks and does not wait.
                timeout = kx::ShorterTimeout(
                    timeout, static_cast<int>(std::max<std::int64_t>(until_check.count(), 0)));
            }
            std::array<pollfd, 2> fds{{{stop_event_, POLLIN, 0}, {port_.Handle(), POLLIN, 0}}};
            if (kx::PollRetry(fds.data(), fds.size(), timeout) < 0) {
                kx::PostHangupRequest(notice_window_);
                return;
            }
            if (fds[0].revents != 0) return;               // stop: whatever is pending
            if ((fds[1].revents & POLLNVAL) != 0) return;  // the port was closed
            const bool readable = fds[1].revents != 0;
            // Line events before data, as when both are signalled at once.
            if (line_events_ && (readable || Clock::now() >= next_line_check)) {
                if (!HandleLineEvent()) return;
                next_line_check = Clock::now() + kLineEventPeriod;
            }
            // A wake caused only by the counter period loops back, and the next turn works out a
            // new poll timeout.
            if (!readable) continue;
            std::size_t got = 0;
            // The space left is never zero here, because Ended returns true as soon as have
            // reaches kReadSize.
            switch (port_.Read(buffer.data() + have, buffer.size() - have, got)) {
                case kx::IoResult::kDone:
                    have += got;
                    // This restarts the gap of the interval timeout from the time of this read.
                    timer.OnBytes(have, Clock::now());
                    break;
                case kx::IoResult::kWouldBlock:
                    break;
                case kx::IoResult::kClosed:
                    return;
                case kx::IoResult::kNotSupported:
                case kx::IoResult::kFailed:
                    // Bytes read before the failure are still delivered.
                    if (have == 0 || DeliverData(buffer.data(), have)) {
                        kx::PostHangupRequest(notice_window_);
                    }
                    return;
            }
        }
        // A read that ended with no bytes (a total timeout) just starts the next one.
        if (have > 0 && !DeliverData(buffer.data(), have)) return;
    }
}

// Returns false when the thread must end. A device that stops answering counter reads only loses
// line events and keeps listening.
bool TReadThread::HandleLineEvent() {
    kx::LineCounters now;
    switch (port_.ReadLineCounters(now)) {
        case kx::IoResult::kDone:
            break;
        case kx::IoResult::kNotSupported:
        case kx::IoResult::kWouldBlock:
            line_events_ = false;
            return true;
        case kx::IoResult::kClosed:
            return false;
        case kx::IoResult::kFailed:
            kx::PostHangupRequest(notice_window_);
            return false;
    }
    const std::uint32_t errors = LineErrorFlags(counters_, now);
    const std::uint32_t modem = ModemEventCode(counters_, now);
    // The baseline moves before posting, so the next comparison reports only later changes.
    counters_ = now;
    if (errors != 0 && !Post(TNotice{.Kind = TNoticeKind::ReceiveErrorNotice, .Flags = errors})) {
        return false;
    }
    if (modem != 0 && !Post(TNotice{.Kind = TNoticeKind::ModemStateNotice, .Flags = modem})) {
        return false;
    }
    return true;
}

// The extra byte, set by the value-initialising (), makes the block zero-terminated. A failed
// nothrow allocation yields null, and that becomes a hangup.
bool TReadThread::DeliverData(const std::uint8_t* bytes, std::size_t count) {
    // Zero-filled: the byte after the chunk stays zero.
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[count + 1]());
    if (!copy) {
        kx::PostHangupRequest(notice_window_);
        return false;
    }
    std::memcpy(copy.get(), bytes, count);
    return Post(
        TNotice{.Kind = TNoticeKind::ReceiveDataNotice, .Count = count, .Block = std::move(copy)});
}

// A notice the window refuses ends the thread: the hangup is requested here, so callers only
// return.
bool TReadThread::Post(TNotice notice) {
    if (notice_window_.PostNotice(std::move(notice))) return true;
    kx::PostHangupRequest(notice_window_);
    return false;
}

}  // namespace kx

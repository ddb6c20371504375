/*
 * Drives the simulated unit. Run loops over pending requests, finished boots, the first opening of
 * the console and the power-on and power-cycle deadlines. It then polls the signalfd and, while
 * the station has the console open, the console. Typed bytes go to BootLoader::Feed, and each list
 * of steps the boot loader returns goes through Execute, which writes text, expands prompts
 * through the fault injector, waits, records events and runs TFTP fetches. Wait, Write while the
 * terminal is full and the fetch progress callback all check the signalfd; a signal is stored in
 * request_, Execute drops its remaining steps, and Run acts on the request on its next turn.
 */
#include "sim/sim_runner.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <deque>
#include <iostream>

#include "common/fd_io.h"
#include "sim/boot_texts.h"
#include "sim/tftp_fetch.h"

namespace kx::sim {
namespace {

constexpr int kPowerOffMs = 1000;  // how long a power-cycle keeps the unit off
constexpr int kIdlePollMs = 50;    // how often to look for the port being opened
constexpr int kLingerMs = 1000;    // console kept open after the last cycle

// Returns the milliseconds left, clamped to 0..3600000, so a past deadline makes poll return at
// once and the value fits an int; a deadline 250.7 ms away gives 250.
int MsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        when - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 3600000));
}

}  // namespace

// Options, console and record are held by reference and must outlive the runner; start_ is the
// zero of every t_ms in the record.
SimRunner::SimRunner(const SimOptions& options, PtyConsole& console, SimRecord& record,
                     int signal_fd)
    : options_(options),
      console_(console),
      record_(record),
      signal_fd_(signal_fd),
      boot_loader_(options.boot_loader),
      faults_(options.faults),
      start_(Clock::now()) {
    if (!options.console_copy_path.empty()) {
        console_copy_.open(options.console_copy_path, std::ios::binary | std::ios::trunc);
        // A console copy that cannot be opened only gives a warning; Write then skips the copy
        // because the stream is not open.
        if (!console_copy_) {
            std::cerr << "kx-unit-sim: cannot write " << options.console_copy_path << "\n";
        }
    }
}

std::int64_t SimRunner::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

int SimRunner::ScaledMs(int ms) const {
    // Rounds to the nearest millisecond; 1000 ms at time scale 0.25 gives 250.
    return static_cast<int>(std::lround(ms * options_.time_scale));
}

void SimRunner::Record(const Event& event) {
    record_.Add(event, NowMs());
    std::string error;
    // Saves after every event so a reader sees the record grow; only the first save failure is
    // reported.
    if (!record_.Save(&error) && !record_warned_) {
        std::cerr << "kx-unit-sim: " << error << "\n";
        record_warned_ = true;
    }
    if (event.type == EventType::kBoot) {
        const auto* ok = event.Find("ok");
        // Only boot events with ok true are counted, and Run compares boots_ with boots_handled_
        // to end the cycles or schedule the next unit; std::get throws if ok is not a bool.
        if (ok != nullptr && std::get<bool>(*ok)) ++boots_;
    }
}

// Reads one pending signal into request_; true when one came.
bool SimRunner::CheckSignal(int timeout_ms) {
    // A timeout of 0 only checks; a read shorter than one siginfo counts as no signal.
    pollfd entry{signal_fd_, POLLIN, 0};
    const int ready = kx::PollRetry(&entry, 1, timeout_ms);
    if (ready <= 0) return false;
    signalfd_siginfo info{};
    if (kx::ReadRetry(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return false;
    }
    // Any signal other than SIGUSR1 and SIGUSR2 means stop, and a later signal overwrites a
    // request not yet acted on.
    if (info.ssi_signo == SIGUSR1) {
        request_ = Request::kPowerCycle;
    } else if (info.ssi_signo == SIGUSR2) {
        request_ = Request::kPowerOff;
    } else {
        request_ = Request::kStop;
    }
    return true;
}

// Waits ms milliseconds; false when a signal cut the wait short.
bool SimRunner::Wait(int ms) {
    // Loops until the deadline because CheckSignal also returns false without a signal, after a
    // failed poll or a short read; MsUntil recomputes the time left on each turn.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
        if (CheckSignal(MsUntil(until))) return false;
    } while (Clock::now() < until);
    return true;
}

// Prints bytes, waiting while the terminal is full; what finds nobody
// listening is dropped. False when a signal cut it short.
bool SimRunner::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const long written = console_.WriteSome(bytes);
        // A negative count means nobody has the console open. The rest is counted as dropped and
        // the write still succeeds, so the boot loader carries on as if it had been printed.
        if (written < 0) {
            dropped_bytes_ += static_cast<std::int64_t>(bytes.size());
            record_.SetInfo("dropped_bytes", dropped_bytes_);
            return true;
        }
        if (console_copy_.is_open()) {
            // Only the bytes the terminal took are copied, so the copy matches what the station
            // can read.
            console_copy_.write(bytes.data(), written);
            console_copy_.flush();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        written_bytes_ += written;
        record_.SetInfo("written_bytes", written_bytes_);
        if (bytes.empty()) break;
        // Waits up to kIdlePollMs for room in the terminal while also watching the signalfd; the
        // loop then tries again whether or not room came.
        std::array<pollfd, 2> entries{{{console_.fd(), POLLOUT, 0}, {signal_fd_, POLLIN, 0}}};
        if (kx::PollRetry(entries.data(), entries.size(), kIdlePollMs) < 0) return true;
        if ((entries[1].revents & POLLIN) != 0 && CheckSignal(0)) return false;
    }
    return true;
}

void SimRunner::Execute(Steps steps) {
    // A deque lets steps made during execution, such as prompt expansions and fetch follow-ups, go
    // in front of what remains and run next, in their own order.
    std::deque<Step> queue(std::make_move_iterator(steps.begin()),
                           std::make_move_iterator(steps.end()));
    auto push_front = [&queue](Steps more) {
        queue.insert(queue.begin(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    };
    while (!queue.empty()) {
        Step step = std::move(queue.front());
        queue.pop_front();
        switch (step.kind) {
            case Step::Kind::kWrite:
                // Returning on a signal drops the remaining steps; Run then acts on request_.
                if (!Write(step.text)) return;
                break;
            case Step::Kind::kPrompt:
                push_front(faults_.ShowPrompt(step));
                break;
            case Step::Kind::kPause:
                if (!Wait(step.fixed ? step.pause_ms : ScaledMs(step.pause_ms))) return;
                break;
            case Step::Kind::kRecord:
                Record(step.event);
                break;
            case Step::Kind::kFetch: {
                FetchResult result;
                // An injected fetch failure spends the scaled TFTP timeout in silence, then
                // reports no answer.
                if (faults_.FailFetch(step.fetch.kind)) {
                    if (!Wait(ScaledMs(options_.tftp_timeout_ms))) return;
                    result.outcome = FetchResult::Outcome::kNoAnswer;
                    result.message = "no answer (fault injected: cable pulled)";
                } else {
                    std::uint64_t shown = 0;
                    bool cut = false;
                    const TftpSettings settings{options_.tftp_port, options_.tftp_timeout_ms,
                                                kRamLoadMax};
                    // Called for each chunk and progress tick. It prints hashes for the bytes from
                    // shown up to received, and a false return makes TftpFetch abandon the
                    // transfer.
                    auto outcome = TftpFetch(step.fetch, settings, [&](std::uint64_t received) {
                        if (CheckSignal(0) || !Write(TftpHashes(shown, received))) {
                            cut = true;
                            return false;
                        }
                        shown = received;
                        return true;
                    });
                    // An abandoned transfer gives the boot loader no result; the pending request
                    // decides what happens next.
                    if (cut || outcome.abandoned) return;
                    result = outcome.result;
                }
                // The boot loader's reaction to the fetch runs before any steps still queued.
                push_front(boot_loader_.FetchDone(result));
                break;
            }
        }
    }
}

void SimRunner::PowerOn() {
    // Whatever was typed at a unit without power is gone.
    (void)console_.ReadAvailable();
    // Clearing the deadline keeps Run from powering on a second time.
    power_on_at_.reset();
    Execute(boot_loader_.PowerOn());
}

void SimRunner::PowerOff() {
    // Clears both deadlines so the unit stays off until a new request or trigger.
    power_on_at_.reset();
    power_cycle_at_.reset();
    Execute(boot_loader_.PowerOff());
}

std::string SimRunner::Run() {
    std::array<char, 32> scale{};
    // to_chars with no format writes the shortest text that reads back as the same double, so 0.5
    // is recorded as "0.5".
    const auto written =
        std::to_chars(scale.data(), scale.data() + scale.size(), options_.time_scale);
    record_.SetInfo("time_scale", std::string(scale.data(), written.ptr));
    // The first save creates the file with its info before any event; a failure here is not
    // reported.
    record_.Save(nullptr);
    if (options_.power_on == PowerOnTrigger::kStart) {
        power_on_at_ = Clock::now() + std::chrono::milliseconds(options_.power_on_delay_ms);
    }
    while (true) {
        // Requests are checked first on each turn, so a signal caught inside Execute is handled
        // before anything else.
        switch (request_) {
            case Request::kStop:
                return "signal";
            case Request::kPowerOff:
                request_ = Request::kNone;
                PowerOff();
                continue;
            case Request::kPowerCycle:
                request_ = Request::kNone;
                PowerOff();
                // If a signal cuts the off time short, the unit stays off and the next turn
                // handles the new request.
                if (!Wait(ScaledMs(kPowerOffMs))) continue;
                PowerOn();
                continue;
            case Request::kNone:
                break;
        }
        // Each new successful boot is handled once: it either ends the run after cycles boots or
        // schedules the next power-cycle. With cycles 3, the third successful boot ends the run.
        if (boots_ > boots_handled_) {
            boots_handled_ = boots_;
            if (options_.cycles > 0 && boots_ >= options_.cycles) {
                // Closing the terminal throws away what the station has not
                // read yet, so give it time to read the last lines.
                Wait(kLingerMs);
                return "cycles";
            }
            if (options_.next_unit_after_ms >= 0) {
                power_cycle_at_ =
                    Clock::now() + std::chrono::milliseconds(options_.next_unit_after_ms);
            }
        }
        const bool listening = console_.Listening();
        // Only the first opening of the console counts, and the kOpen trigger arms only while the
        // unit is off.
        if (listening && !opened_once_) {
            opened_once_ = true;
            if (options_.power_on == PowerOnTrigger::kOpen &&
                boot_loader_.state() == BootLoader::State::kOff) {
                power_on_at_ = Clock::now() + std::chrono::milliseconds(options_.power_on_delay_ms);
            }
        }
        if (power_on_at_ && Clock::now() >= *power_on_at_) {
            PowerOn();
            continue;
        }
        if (power_cycle_at_ && Clock::now() >= *power_cycle_at_) {
            power_cycle_at_.reset();
            // The scheduled cycle becomes a request, so it takes the same path as SIGUSR1.
            request_ = Request::kPowerCycle;
            continue;
        }

        // With the console open, poll may block until input or a signal arrives; with it closed,
        // poll wakes every kIdlePollMs to notice the port being opened. A deadline shortens either
        // wait.
        int timeout = listening ? -1 : kIdlePollMs;
        for (const auto& when : {power_on_at_, power_cycle_at_}) {
            if (when) timeout = timeout < 0 ? MsUntil(*when) : std::min(timeout, MsUntil(*when));
        }
        std::array<pollfd, 2> entries{{{signal_fd_, POLLIN, 0}, {console_.fd(), POLLIN, 0}}};
        const int ready = kx::PollRetry(entries.data(), listening ? 2 : 1, timeout);
        if (ready < 0) return "poll failed";
        // A signal is read and the loop restarts so that its request is handled before any console
        // input.
        if ((entries[0].revents & POLLIN) != 0) {
            CheckSignal(0);
            continue;
        }
        if (listening && (entries[1].revents & POLLIN) != 0) {
            const std::string bytes = console_.ReadAvailable();
            // Feed's steps run to the end here, so input typed during a long step is read only
            // after Execute returns.
            if (!bytes.empty()) Execute(boot_loader_.Feed(bytes));
        }
    }
}

}  // namespace kx::sim

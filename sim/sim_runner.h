// The simulator's driver: one thread, one poll loop over the console and a
// signalfd. It feeds what the station types to the boot loader and carries
// out the steps the boot loader returns: text through the fault injector to
// the console, pauses scaled by the time scale, TFTP loads, and events into
// the record. Every wait also watches the signals, so a power-cycle
// (SIGUSR1), a power-off (SIGUSR2) or the end (SIGTERM, SIGINT, SIGHUP)
// takes effect at once, even in the middle of a flash write or a transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

#include "sim/boot_loader.h"
#include "sim/faults.h"
#include "sim/pty_console.h"
#include "sim/sim_options.h"
#include "sim/sim_record.h"

namespace kx::sim {

class SimRunner {
  public:
    // signal_fd: a signalfd for SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP.
    SimRunner(const SimOptions& options, PtyConsole& console, SimRecord& record, int signal_fd);

    // Runs until a stop signal or the last cycle; returns the reason.
    std::string Run();

  private:
    enum class Request { kNone, kPowerCycle, kPowerOff, kStop };
    using Clock = std::chrono::steady_clock;

    void Execute(Steps steps);
    bool Wait(int ms);
    bool Write(std::string_view bytes);
    bool CheckSignal(int timeout_ms);
    void Record(const Event& event);
    void PowerOn();
    void PowerOff();
    int ScaledMs(int ms) const;
    std::int64_t NowMs() const;

    const SimOptions& options_;
    PtyConsole& console_;
    SimRecord& record_;
    int signal_fd_;
    BootLoader boot_loader_;
    FaultInjector faults_;
    Clock::time_point start_;
    Request request_ = Request::kNone;
    std::optional<Clock::time_point> power_on_at_;
    std::optional<Clock::time_point> power_cycle_at_;
    int boots_ = 0;
    int boots_handled_ = 0;
    bool opened_once_ = false;
    std::int64_t dropped_bytes_ = 0;
    std::int64_t written_bytes_ = 0;  // taken by the terminal, for the station to read
    bool record_warned_ = false;
    std::ofstream console_copy_;  // open when --console-copy was given
};

}  // namespace kx::sim

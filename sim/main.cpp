// kx-unit-sim: a simulated KX-R818 V2 unit on the bench (see --help).
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "common/runtime_dir.h"
#include "common/unique_fd.h"
#include "sim/pty_console.h"
#include "sim/sim_options.h"
#include "sim/sim_record.h"
#include "sim/sim_runner.h"
#include "sim/tftp_fetch.h"

// Exit codes: 2 for bad options, 1 when setup fails or the run ends with "poll failed", otherwise
// 0.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = kx::sim::ParseSimOptions(args, &error);
    if (!options) {
        std::cerr << "kx-unit-sim: " << error << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << kx::sim::SimUsage();
        return 0;
    }

    // The signals are taken through a signalfd, blocked before any thread
    // (libcurl's resolver) can start.
    sigset_t signals;
    sigemptyset(&signals);
    // SIGUSR1 and SIGUSR2 drive power and the rest end the run. Blocking them means they arrive
    // only as reads on signal_fd, which is handed to the runner.
    for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        std::cerr << "kx-unit-sim: cannot block signals\n";
        return 1;
    }
    const kx::UniqueFd signal_fd(signalfd(-1, &signals, SFD_CLOEXEC));
    if (!signal_fd.Valid()) {
        std::cerr << "kx-unit-sim: cannot open a signalfd\n";
        return 1;
    }
    // The link may point at a console nobody reads; writing then must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    // This runs after the mask is set, so any thread started from here on inherits the blocked
    // signals.
    kx::sim::TftpGlobalInit();

    const auto ports = kx::StationPortsDir(&error);
    if (!ports) {
        std::cerr << "kx-unit-sim: " << error << "\n";
        return 1;
    }
    kx::SystemError failure;
    auto console = kx::sim::PtyConsole::Open(&failure);
    if (!console) {
        std::cerr << "kx-unit-sim: " << failure.Text() << "\n";
        return 1;
    }
    // The link names the slave's tty, which the station opens as a serial port. Every return from
    // main destroys the link, which removes it if it still points here.
    auto link = kx::sim::PortLink::Create(*ports, options->link_name, console->tty_name(), &error);
    if (!link) {
        std::cerr << "kx-unit-sim: " << error << "\n";
        return 1;
    }

    // The record gets pid, link and tty before the run; "ended" and the running flag are set after
    // it.
    kx::sim::SimRecord record(options->record_path);
    record.SetInfo("pid", static_cast<std::int64_t>(getpid()));
    record.SetInfo("link", link->path().string());
    record.SetInfo("tty", console->tty_name());
    std::cerr << "kx-unit-sim: unit console at " << link->path().string() << " ("
              << console->tty_name() << ")\n";

    // The runner borrows console, record and the signal descriptor. All of them are declared
    // earlier, so they outlive it.
    kx::sim::SimRunner runner(*options, *console, record, signal_fd.Get());
    const std::string reason = runner.Run();
    record.SetInfo("ended", reason);
    record.SetRunning(false);
    if (!record.Save(&error)) std::cerr << "kx-unit-sim: " << error << "\n";
    // Only the reason text "poll failed" counts as failure; endings by signal or by the cycle
    // count exit 0.
    return reason == "poll failed" ? 1 : 0;
}

// kx-tftpd: the station's companion TFTP server. See command_line.h for its
// options and udp_server.h for how it serves.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/pid_file.h"
#include "common/program_arguments.h"
#include "common/runtime_dir.h"
#include "tftpd/announce_ready.h"
#include "tftpd/command_line.h"
#include "tftpd/stop_signal.h"
#include "tftpd/transfer_log.h"
#include "tftpd/udp_server.h"

namespace {

int Serve(const kx::tftpd::CommandLine& line) {
    std::optional<std::filesystem::path> runtime_dir;
    std::string runtime_error;
    // The runtime directory is looked up only when the pid file or the log file was not given.
    if (!line.pid_file || !line.log_file) runtime_dir = kx::StationRuntimeDir(&runtime_error);
    // Without it, each path not given stays empty: no pid file is written, and the log opens with
    // an empty path.
    if (!runtime_dir && (!line.pid_file || !line.log_file)) {
        std::fprintf(stderr, "kx-tftpd: no runtime directory (%s); no pid file, logging here\n",
                     runtime_error.c_str());
    }
    // "-" as log file also gives the empty path, whatever the runtime directory.
    const auto log_path =
        line.log_file ? (*line.log_file == "-" ? std::filesystem::path() : *line.log_file)
                      : (runtime_dir ? kx::TftpdLogFileIn(*runtime_dir) : std::filesystem::path());
    const auto pid_path =
        line.pid_file ? *line.pid_file
                      : (runtime_dir ? kx::TftpdPidFileIn(*runtime_dir) : std::filesystem::path());

    kx::tftpd::TransferLog log;
    if (const kx::SystemError failure = log.Open(log_path)) {
        std::fprintf(stderr, "kx-tftpd: %s\n", failure.Text().c_str());
        // A log file that cannot be opened falls back to the empty path, as with no runtime
        // directory.
        log.Open({});
    }
    std::string error;
    const kx::tftpd::StopSignal stop_fd;
    if (!stop_fd.Valid()) {
        log.Write("cannot watch signals");
        return 1;
    }
    kx::tftpd::TftpServer server(line.server, log);
    if (!server.Open(stop_fd.Get(), &error)) {
        log.Write(error);
        // Repeated on stderr only when a log path was set; with the empty path the log line alone
        // reports it.
        if (!log_path.empty()) std::fprintf(stderr, "kx-tftpd: %s\n", error.c_str());
        return 1;
    }
    // Written only after Open succeeds, so the pid file names a server that already holds its
    // port.
    kx::PidFile pid_file;
    if (!pid_path.empty() && !pid_file.Write(pid_path, &error)) log.Write(error);
    std::string fixtures;
    // Example: fixtures A on eth1 and B on eth2 give " for fixtures A on eth1, B on eth2".
    for (const auto& fixture : line.server.fixtures) {
        fixtures += (fixtures.empty() ? " for fixtures " : ", ") + fixture.name + " on " +
                    fixture.interface_name;
    }
    log.Write("started: pid " + std::to_string(::getpid()) + ", serving " + server.folder() +
              " on " + line.server.address + ":" + std::to_string(server.port()) + fixtures);
    // Announced after the started line, with the same port that line reports.
    if (line.ready_fd) kx::tftpd::AnnounceReady(*line.ready_fd, server.port(), log);
    server.Run(stop_fd.Get());
    // The pid file goes before the port is released, so that a successor,
    // which records itself only once it holds the port, never loses its file.
    pid_file.Remove();
    log.Write("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As UTF-8, from the UTF-16 command line on Windows: see program_arguments.h.
    std::vector<std::string> arguments = kx::ProgramArguments(argc, argv);
    // Drops the program name; ParseCommandLine takes only what follows it.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    std::string error;
    auto line = kx::tftpd::ParseCommandLine(arguments, &error);
    if (!line) {
        std::fprintf(stderr, "kx-tftpd: %s\n%s", error.c_str(), kx::tftpd::kUsage);
        // Exit status 2 for a bad command line, 1 for a failure to start, 0 for help or a stop
        // after serving.
        return 2;
    }
    if (line->help) {
        std::fputs(kx::tftpd::kUsage, stdout);
        return 0;
    }
    return Serve(*line);
}

// The command line of kx-tftpd. With no arguments it serves the current
// folder on UDP port 69 of every interface, records its process id in
// tftpd.pid and logs to kx-tftpd.log, both in the station's runtime directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tftpd/udp_server.h"

namespace kx::tftpd {

struct CommandLine {
    ServerConfig server;
    std::optional<std::filesystem::path> pid_file;  // nothing: the runtime directory's
    std::optional<std::filesystem::path> log_file;  // nothing: the runtime directory's
    std::optional<int> ready_fd;                    // where to write the bound port once serving
    bool help = false;
};

// Parses the arguments after the program name; on a bad one says why.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* error);

extern const char* const kUsage;

}  // namespace kx::tftpd

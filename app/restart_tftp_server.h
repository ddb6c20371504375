// Restarts the companion TFTP server kx-tftpd when the window is shown.
//
// The running server is found through the process id it records in
// tftpd.pid of the runtime directory. It is asked to end with SIGTERM only
// when that process is really kx-tftpd and belongs to this user, so a stale
// file naming some other process harms nothing; the call does not wait for
// it to end (the new server waits for the port itself). A fresh server is
// then started detached: in a new session, with no terminal, its standard
// streams on /dev/null (it has its own log), no other inherited descriptor,
// and not a child of the caller, so it outlives the station and leaves no
// zombie. It serves the images folder given (--folder) and nothing else,
// whatever the station's current folder. The program is looked up next to
// the running executable first, then on PATH. Nothing is reported: when no
// server can be started the caller simply goes on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kx {

void RestartTftpServer(const std::filesystem::path& images_folder);

struct TftpRestartOptions {
    std::filesystem::path pid_file;        // empty: no running server is looked for
    std::filesystem::path executable_dir;  // looked in first; empty: skipped
    std::string search_path;               // a PATH value, searched next
    std::vector<std::string> arguments;    // given to the new server
};

// The same with every place given, for tests.
void RestartTftpServer(const TftpRestartOptions& options);

}  // namespace kx

// Watches the companion TFTP server started when the window is shown, and
// says in the configuration memo when it does not come to serve the images
// folder the memo shows: UDP port 69 is then served by some other server
// (one the station could not replace), or by none. Nothing is said while it
// starts, nor once it serves.
#pragma once

#include <QString>
#include <filesystem>

#include "app/restart_tftp_server.h"

namespace kx {

class TStationWindow;

// How long a fresh companion may take to serve: its own wait for the port
// (5 s) and its start, with room to spare.
constexpr int kCompanionStartMs = 20000;

// Checks started from the window's event loop until it serves, ends or
// kCompanionStartMs pass; the warning names folder and, for a server that
// ended, the last line of its log.
void WatchCompanion(TStationWindow& window, TftpServerWatch started, const QString& folder,
                    const std::filesystem::path& log_file);

}  // namespace kx

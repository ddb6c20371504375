// Restarts the companion TFTP server kx-tftpd when the window is shown: asks a
// running one (found through tftpd.pid of the runtime directory) to end,
// without waiting, and starts a fresh one detached. Reports nothing.
#pragma once

namespace kx {

void RestartTftpServer();

}  // namespace kx

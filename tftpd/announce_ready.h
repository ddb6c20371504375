// --ready-fd: tells whoever started the server that it serves, and on which
// port. Apart from the server's socket headers, which Windows cannot mix with
// the descriptor helpers.
#pragma once

#include <cstdint>

#include "tftpd/transfer_log.h"

namespace kx::tftpd {

// Writes the port and a newline to ready_fd and closes it.
void AnnounceReady(int ready_fd, std::uint16_t port, TransferLog& log);

}  // namespace kx::tftpd

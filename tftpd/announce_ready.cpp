#include "tftpd/announce_ready.h"

#include <string>

#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace kx::tftpd {

// Tells whoever started the server (--ready-fd) that it serves, and on which port.
void AnnounceReady(int ready_fd, std::uint16_t port, TransferLog& log) {
    const UniqueFd fd(ready_fd);
    const std::string text = std::to_string(port) + "\n";
    if (!WriteAll(fd.Get(), text.data(), text.size())) {
        log.Write("cannot write the port to descriptor " + std::to_string(ready_fd));
    }
}

}  // namespace kx::tftpd

// Opens a requested file inside the served folder and nowhere else, and only
// a file meant for the network:
//   - the name must pass ServedName (no leading "/" counted, nothing hidden),
//     and a file reached through a hidden component by a symbolic link is
//     refused as well;
//   - only regular files that everyone may read (mode o+r) are served.
// Names are opened relative to the folder with openat2(RESOLVE_BENEATH), so
// that no symbolic link (nor a link swapped in meanwhile) can lead outside
// it. On kernels without openat2 the real path is checked for containment
// instead and the last component is opened with O_NOFOLLOW.
#pragma once

#include <string>
#include <variant>

#include "tftp_packet.h"

namespace kx::tftp {

// An open regular file (descriptor with O_CLOEXEC, owned by the caller), or
// the error code to answer.
using OpenResult = std::variant<int, ErrorCode>;

// root_fd: an open descriptor of the served folder.
OpenResult OpenServedFile(int root_fd, const std::string& name);

}  // namespace kx::tftp

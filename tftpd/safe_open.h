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
// On Windows (safe_open_win32.cpp) the name is also refused when it holds a
// drive, a stream (":"), a device name (CON, NUL, COM1...) or a trailing dot
// or space; the file opened is checked to lie inside the folder by its final
// path, and the everyone-may-read rule does not apply.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "common/system_error.h"
#include "tftp/tftp_packet.h"

namespace kx::tftpd {

// An open regular file (descriptor with O_CLOEXEC, owned by the caller), or
// the error code to answer.
using OpenResult = std::variant<int, tftp::ErrorCode>;

// The served folder, held open while serving: a descriptor (for a
// UniqueFd), or -1 and, when failure is given, the system's failure
// ("cannot open folder PATH").
int OpenServedFolder(const std::filesystem::path& folder, SystemError* failure = nullptr);

// root_fd: the served folder, from OpenServedFolder.
OpenResult OpenServedFile(int root_fd, const std::string& name);

// The same, in the folder found at folder's path now: a folder replaced
// (moved aside, a new one put in its place) serves from the next request,
// under the same rules. A folder that is not there answers File not found.
OpenResult OpenInServedFolder(const std::filesystem::path& folder, const std::string& name);

}  // namespace kx::tftpd

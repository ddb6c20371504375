/*
 * Opens the log for appending with O_NOFOLLOW and O_CLOEXEC, then wraps the descriptor in a stdio
 * stream; failure gets errno from whichever of open or fdopen failed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/unique_fd.h"
#include "common/utf8_path.h"
#include "tftpd/log_file.h"

namespace kx::tftpd {

std::FILE* OpenLogFile(const std::filesystem::path& path, SystemError* failure) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
    std::FILE* file = fd.Valid() ? ::fdopen(fd.Get(), "a") : nullptr;
    if (file == nullptr) {
        if (failure != nullptr) {
            *failure = {{errno, std::generic_category()}, "cannot open log " + Utf8FromPath(path)};
        }
        return nullptr;
    }
    // Released only after fdopen succeeds, so a failed fdopen leaves the descriptor with fd.
    fd.Release();  // the stream owns it now
    return file;
}

}  // namespace kx::tftpd

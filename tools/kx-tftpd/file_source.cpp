/*
 * Reads a file descriptor into caller buffers and closes it when the source is destroyed.
 */
#include "file_source.h"

#include <unistd.h>

#include <cerrno>

namespace kx::tftpd {

FileSource::~FileSource() {
    ::close(fd_);
}

// Fills out completely unless the file ends first, so a short count means end of file; errors
// other than EINTR give nullopt.
std::optional<std::size_t> FileSource::Read(std::span<std::uint8_t> out) {
    std::size_t count = 0;
    while (count < out.size()) {
        const ssize_t got = ::read(fd_, out.data() + count, out.size() - count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        count += static_cast<std::size_t>(got);
    }
    return count;
}

}  // namespace kx::tftpd

/*
 * Hands a file's bytes to a transfer in order through a 64 KiB buffer. Read copies from the unread
 * span [at_, end_) and calls Refill whenever that span is drained. It stops when out is full or
 * the file has ended.
 */
#include "tftpd/file_source.h"

#include <algorithm>

#include "common/fd_io.h"

namespace kx::tftpd {

bool FileSource::Refill() {
    at_ = 0;
    end_ = 0;
    // Loops because one read() may return less than asked; only end of file (ended_) or a full
    // buffer stops it.
    while (end_ < buffer_.size()) {
        const ssize_t got = ReadRetry(fd_.Get(), buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) return false;
        if (got == 0) {
            ended_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::size_t> FileSource::Read(std::span<std::uint8_t> out) {
    std::size_t count = 0;
    while (count < out.size()) {
        if (at_ == end_) {
            if (ended_) break;
            if (!Refill()) return std::nullopt;
            continue;
        }
        const std::size_t take = std::min(out.size() - count, end_ - at_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), take,
                    out.begin() + static_cast<std::ptrdiff_t>(count));
        at_ += take;
        count += take;
    }
    return count;
}

}  // namespace kx::tftpd

/*
 * Read fills out from the wrapped raw source through an 8 KiB buffer, turning each LF into CR LF
 * and each CR into CR NUL; when only a pair's first byte fits, the second waits in pending_ and
 * leads the next call.
 */
#include "tftp/netascii.h"

namespace kx::tftp {

std::optional<std::size_t> NetasciiSource::Read(std::span<std::uint8_t> out) {
    std::size_t count = 0;
    while (count < out.size()) {
        if (pending_) {
            out[count++] = *pending_;
            pending_.reset();
            continue;
        }
        if (input_at_ == input_end_) {
            if (raw_ended_) break;
            auto got = raw_->Read(input_);
            if (!got) return std::nullopt;
            input_at_ = 0;
            input_end_ = *got;
            // A raw read that returns fewer bytes than the buffer holds counts as the end, so a
            // return below out.size() marks the end of the encoded stream.
            raw_ended_ = *got < input_.size();
            continue;
        }
        const std::uint8_t byte = input_[input_at_++];
        if (byte == '\n') {
            out[count++] = '\r';
            pending_ = std::uint8_t{'\n'};
        } else if (byte == '\r') {
            out[count++] = '\r';
            pending_ = std::uint8_t{0};
        } else {
            out[count++] = byte;
        }
    }
    return count;
}

}  // namespace kx::tftp

// Option negotiation of a read request (RFC 2347): blksize (RFC 2348),
// timeout and tsize (RFC 2349) and windowsize (RFC 7440). Options the server
// does not know or cannot honour are left out of the answer, which RFC 2347
// allows; when none is left the transfer starts without an option
// acknowledgement.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "tftp/tftp_packet.h"

namespace kx::tftp {

inline constexpr std::uint32_t kMinBlockSize = 8;
inline constexpr std::uint32_t kMaxBlockSize = 65464;
inline constexpr std::uint32_t kMaxWindowSize = 65535;

struct TransferSettings {
    std::uint32_t block_size = kDefaultBlockSize;
    std::uint32_t window_size = 1;
    std::chrono::milliseconds timeout{1000};  // between retransmissions
    int max_retries = 5;                      // retransmissions before giving up
};

struct ServerLimits {
    std::uint32_t max_block_size = kMaxBlockSize;
    // Larger windows are answered with this one; each block of a window is
    // kept in memory until acknowledged.
    std::uint32_t max_window_size = 64;
    // The window's bytes (block size times window size) are kept below this
    // by answering a smaller window; one block is always granted.
    std::uint64_t max_window_bytes = std::uint64_t{1} << 20;
    // A longer timeout is not accepted (left out of the answer): a client
    // that vanished holds its transfer for its timeout times the retries.
    std::uint32_t max_timeout_seconds = 10;
};

struct Negotiation {
    TransferSettings settings;
    std::vector<Option> acknowledged;  // the option acknowledgement; empty: send none
};

// defaults carries the server's own timeout and retries. file_size is the
// value for tsize, or nothing where it is not known (netascii); tsize is
// not acknowledged then, nor for an empty file.
Negotiation NegotiateOptions(const std::vector<Option>& requested, const TransferSettings& defaults,
                             const ServerLimits& limits, std::optional<std::uint64_t> file_size);

}  // namespace kx::tftp

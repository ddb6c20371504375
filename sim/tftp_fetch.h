// Fetching one file by TFTP with libcurl, as the unit's boot loader does:
// a plain read request (no option negotiation, 512-byte blocks). The bytes
// are not kept, only counted and checksummed (zlib's CRC-32).
#pragma once

#include <cstdint>
#include <functional>

#include "sim/sim_step.h"

namespace kx::sim {

struct TftpSettings {
    int port = 69;
    int timeout_ms = 5000;
    std::uint64_t max_bytes = 0;  // more than this is TooLarge
};

// Told the bytes received so far, now and then during the transfer (also
// while nothing arrives); returns false to abandon the transfer.
using TftpProgress = std::function<bool(std::uint64_t received)>;

struct TftpOutcome {
    FetchResult result;
    bool abandoned = false;  // the progress callback stopped it; result means nothing
};

// Call once before any fetch, before other threads start.
void TftpGlobalInit();

TftpOutcome TftpFetch(const FetchRequest& request, const TftpSettings& settings,
                      const TftpProgress& progress);

}  // namespace kx::sim

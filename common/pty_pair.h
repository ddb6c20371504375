// A pseudo-terminal pair: the master end, the slave end and the slave's
// name. The simulator plays a unit's console on one; the tests and the
// benchmarks play a router or a station on one.
#pragma once

#include <optional>
#include <string>

#include "unique_fd.h"

namespace kx {

struct PtyPair {
    UniqueFd Master;  // non-blocking, close-on-exec
    UniqueFd Slave;   // close-on-exec, in raw mode (a UART carries bytes as they are)
    std::string SlaveName;
};

// Opens a new pair; on failure returns nothing and, when error is given,
// says why.
std::optional<PtyPair> OpenPtyPair(std::string* error = nullptr);

}  // namespace kx

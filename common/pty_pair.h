// A pseudo-terminal pair: the master end, the slave end and the slave's
// name. The simulator plays a unit's console on one; the tests and the
// benchmarks play a router or a station on one. It is a library of its own,
// kx_pty_pair (openpty needs libutil), which the station's programs do not
// link.
#pragma once

#include <optional>
#include <string>

#include "common/system_error.h"
#include "common/unique_fd.h"

namespace kx {

struct PtyPair {
    UniqueFd master;  // non-blocking, close-on-exec
    UniqueFd slave;   // close-on-exec, in raw mode (a UART carries bytes as they are)
    std::string slave_name;
};

// Opens a new pair; on failure returns nothing and, when failure is given,
// the system's failure and the step it stopped at.
std::optional<PtyPair> OpenPtyPair(SystemError* failure = nullptr);

}  // namespace kx

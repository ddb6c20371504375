// The wait on the line database's socket: poll().
#include <poll.h>

#include <cerrno>

#include "linedb/line_call.h"

namespace kx::linedb {

int LineWaitSocket(int socket, bool read, bool write, int timeout_ms) {
    pollfd one{socket, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    const int ready = ::poll(&one, 1, timeout_ms);
    return ready < 0 && errno == EINTR ? 0 : ready;
}

}  // namespace kx::linedb

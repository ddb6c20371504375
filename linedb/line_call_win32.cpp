// The wait on the line database's socket: WSAPoll (a Winsock socket's value
// as libpq's PQsocket gives it).
#include <winsock2.h>

#include "linedb/line_call.h"

namespace kx::linedb {

int LineWaitSocket(int socket, bool read, bool write, int timeout_ms) {
    WSAPOLLFD one{};
    one.fd = static_cast<SOCKET>(socket);
    one.events = static_cast<SHORT>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
    return ::WSAPoll(&one, 1, timeout_ms);
}

}  // namespace kx::linedb

#include <unistd.h>

#include "common/unique_fd.h"

namespace kx {

void UniqueFd::Reset(int fd) {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace kx

#include <unistd.h>

#include "unique_fd.h"

namespace kx {

UniqueFd& UniqueFd::operator=(UniqueFd&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int Fd) {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = Fd;
}

}  // namespace kx

// UniqueFd on Windows holds one of two kinds of descriptor: a C runtime
// descriptor (kx-tftpd's files and folder) or a kernel object's handle value
// (the link's events, the station's mutex), which the C runtime will not take
// as a descriptor. A value the C runtime knows is closed by it; any other is
// a handle. The two never meet: handle values are multiples of four from 4
// up, and the programs that hold handles open no C runtime descriptors
// besides 0 to 2.
#include <io.h>
#include <windows.h>

#include "common/unique_fd.h"

namespace kx {

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        if (::_get_osfhandle(fd_) != -1) {
            ::_close(fd_);
        } else {
            ::CloseHandle(LongToHandle(fd_));
        }
    }
    fd_ = fd;
}

}  // namespace kx

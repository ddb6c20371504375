// The kernel handle behind a descriptor of the Windows build: a C runtime
// descriptor's own handle, or the descriptor taken as the handle value of a
// kernel object (an event). fd_io_win32.cpp.
#pragma once

#include <windows.h>

namespace kx {

HANDLE DescriptorHandle(int fd);

}  // namespace kx

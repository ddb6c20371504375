// Kernel handles kept as integers in the Windows build. A descriptor is a C
// runtime descriptor over a handle, or the handle value of a kernel object
// (an event) itself (DescriptorHandle, in fd_io_win32.cpp); objects that
// share a header with the POSIX build keep their handle as a std::intptr_t.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kx {

HANDLE DescriptorHandle(int fd);

inline std::intptr_t HandleValue(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

inline HANDLE HandleFromValue(std::intptr_t value) {
    // Handles kept as integers turn back into handles here, and only here.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace kx

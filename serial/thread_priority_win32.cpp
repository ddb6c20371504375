#include <algorithm>

#include "serial/link_thread.h"
#include "serial/windows_api_win32.h"

namespace kx {

void RequestThreadPriority(int nice) {
    // Each nice step below zero is one priority step above normal: -1 above
    // normal, -2 highest.
    const int steps = std::clamp(-nice, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST);
    (void)::SetThreadPriority(::GetCurrentThread(), steps);
}

}  // namespace kx

#include <algorithm>

#include "link_thread.h"
#include "win32_api.h"

namespace kx {

void RequestThreadPriority(int Nice) {
    // Each nice step below zero is one priority step above normal: -1 above
    // normal, -2 highest.
    const int steps = std::clamp(-Nice, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST);
    (void)::SetThreadPriority(::GetCurrentThread(), steps);
}

}  // namespace kx

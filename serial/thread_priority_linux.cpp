#include <sys/resource.h>
#include <unistd.h>

#include "serial/link_thread.h"

namespace kx {

void RequestThreadPriority(int nice) {
    // On Linux a nice value set for a thread id applies to that thread only.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

}  // namespace kx

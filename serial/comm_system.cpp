// The parts of CommSystem that are the same on every system: the event and
// the thread. NewDevice, which makes the system's own device, is in
// comm_device_linux.cpp and comm_device_win32.cpp.
#include <utility>

#include "common/event_fd.h"
#include "serial/comm_device.h"

namespace kx {

int CommSystem::NewEvent() {
    return NewEventFd();
}

std::thread CommSystem::NewThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace kx

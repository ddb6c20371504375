#include "custom_rate_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kx {

bool SetCustomBaudRate(int Fd, std::uint32_t BaudRate) {
    termios2 record{};
    if (::ioctl(Fd, TCGETS2, &record) != 0) return false;
    record.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    record.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    record.c_ispeed = BaudRate;
    record.c_ospeed = BaudRate;
    return ::ioctl(Fd, TCSETS2, &record) == 0;
}

}  // namespace kx

/*
 * Sets any numeric baud rate on an open tty by rewriting its termios2 record with BOTHER as the
 * speed code.
 */
#include "serial/custom_rate_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kx {

bool SetCustomBaudRate(int fd, std::uint32_t baud_rate) {
    termios2 record{};
    if (::ioctl(fd, TCGETS2, &record) != 0) return false;
    // Clears the output and input speed codes so that only BOTHER remains.
    record.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    record.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    record.c_ispeed = baud_rate;
    record.c_ospeed = baud_rate;
    return ::ioctl(fd, TCSETS2, &record) == 0;
}

}  // namespace kx

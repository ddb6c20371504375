// Setting a baud rate that has no speed code, through termios2 (BOTHER).
// Kept apart because <asm/termbits.h> cannot share a file with <termios.h>.
#pragma once

#include <cstdint>

namespace kx {

// False when the driver refuses the rate.
bool SetCustomBaudRate(int fd, std::uint32_t baud_rate);

}  // namespace kx

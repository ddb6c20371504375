// Pure helpers that turn the line-settings group into what the Linux driver
// receives: a termios record and the modem-control lines to raise or lower.
// They make no system call, so the mapping is tested as a table.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "serial/comm_device.h"

namespace kx {

// The speed code (B9600...) for a rate, or nothing for a rate Linux has no
// code for; such a rate is set as a custom rate (BOTHER).
std::optional<speed_t> SpeedCode(std::uint32_t baud_rate);

// The record for settings, built on the port's current record: raw 8-bit
// input and output, the receiver on, modem lines not hanging the port up,
// and every field that no property governs kept as it was.
termios LineTermios(const termios& current, const CommSettings& settings);

// TIOCM_DTR / TIOCM_RTS bits to raise (TIOCMBIS) and to lower (TIOCMBIC).
struct ModemLines {
    int raise = 0;
    int lower = 0;
    friend bool operator==(const ModemLines&, const ModemLines&) = default;
};
ModemLines ModemControl(const CommSettings& settings);

// True when RTS is to be raised only while sending (the driver's RS-485 mode).
bool WantsRtsToggle(const CommSettings& settings);

}  // namespace kx

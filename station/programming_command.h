// The boot-loader commands that the engine composes rather than reads from
// the script: the MAC and serial-number programming command of row 6 and the
// flash erase command of row 7.
#pragma once

#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kEraseCommand = "spi erase 0x30000 10000\r";

// "setmac " + wan + " \"" + sn + "\" 61803398" + "\r".
std::string ComposeProgrammingCommand(std::string_view wan, std::string_view sn);

// True when a field can go into the programming command without changing what
// the boot loader does with it: printable ASCII other than blanks and the
// characters its command line reads as syntax (quotes, backslash, ';', '$',
// '#', '`'). An empty field is safe. The fields come from barcode labels and
// pasted text, which nothing else filters.
bool IsSafeCommandField(std::string_view field);

// True when the WAN field can go into the programming command: it goes in
// unquoted, so it may hold only what a MAC address is made of, hexadecimal
// digits and colons. An empty field (no unit was accepted) is safe.
bool IsSafeWanField(std::string_view field);

}  // namespace kx

// What the boot loader makes of the text typed at it: command-line words,
// MAC and IPv4 addresses, and hexadecimal numbers, as U-Boot reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::sim {

// Splits a command line into words; double quotes group words and are removed.
std::vector<std::string> SplitCommandLine(std::string_view line);
// "00:11:22:aa:BB:cc"
bool IsMacAddress(std::string_view text);
// Dotted IPv4 address, four numbers 0-255.
bool IsIpv4Address(std::string_view text);
// A hexadecimal number, with or without "0x"; false when anything else is there.
bool ParseHex(std::string_view text, std::uint64_t& value);

}  // namespace kx::sim

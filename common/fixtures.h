// The bench's fixtures: each a name, the serial port of its unit's console
// and the network interface on which its unit's boot loader reaches the PC
// (a card of its own, or a VLAN interface such as eth1.101). They are set in
// fixtures.conf, beside the line database's line.conf, one line each:
//
//   # name, console port, interface
//   fixture = left   port=/dev/ttyUSB0 interface=enp3s0
//   fixture = right  port=/dev/ttyUSB1 interface=enp4s0   # the second card
//
// A '#' at the start of a line or after a space or tab begins a comment;
// blank lines are skipped. A name is 1 to 32 of A-Z a-z 0-9 . _ -; an
// interface name is what the kernel accepts (1 to 15 bytes, no '/', ':' or
// blank); the port is the device's path (COM3 on Windows). Names,
// interfaces and ports are each unique. A file with no fixture line, or no
// file, leaves the station a one-unit station.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct Fixture {
    std::string name;
    std::string port;
    std::string interface_name;
    bool operator==(const Fixture&) const = default;
};

// The most fixtures one bench may set.
inline constexpr std::size_t kMaxFixtures = 64;
inline constexpr std::size_t kMaxFixtureNameBytes = 32;
// The kernel's IFNAMSIZ less its terminating zero.
inline constexpr std::size_t kMaxInterfaceNameBytes = 15;

bool IsFixtureName(std::string_view name);
bool IsInterfaceName(std::string_view name);

// Reads a settings file's text. False with *error ("line 3: ...") on the
// first bad line, a repeated name, interface or port, or too many fixtures;
// *fixtures is then left as it was.
bool ParseFixtures(std::string_view text, std::vector<Fixture>* fixtures, std::string* error);

// Where fixtures.conf is looked for, in order (SettingsFiles): beside the
// system's line.conf, then beside the user's.
std::vector<std::filesystem::path> FixturesFiles();

// Reads the last file of files that exists (a user's file replaces the
// system's whole: a bench's fixtures are one set); none leaves *fixtures
// empty. False with *error naming the file when it cannot be read or is bad.
bool LoadFixtures(const std::vector<std::filesystem::path>& files, std::vector<Fixture>* fixtures,
                  std::string* error);

}  // namespace kx

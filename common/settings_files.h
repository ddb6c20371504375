// Where the station's settings files (line.conf, fixtures.conf) are looked
// for, in the order they are read: on Linux the system's file in
// /etc/kx-station, then the user's in $XDG_CONFIG_HOME/kx-station (or
// ~/.config/kx-station); on Windows %PROGRAMDATA%\kx-station.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kx {

std::vector<std::filesystem::path> SettingsFiles(std::string_view name);

}  // namespace kx

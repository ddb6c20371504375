// The line database's settings as the station starts with them: the settings
// files (line_settings.h), then the command line's --line-db and --bench.
#pragma once

#include <QString>
#include <filesystem>

#include "app/command_line.h"
#include "linedb/line_settings.h"

namespace kx {

// False with *error (naming the file) when a settings file is unusable; the
// command line's values still apply.
bool StationLineSettings(const StationCommandLine& line, const std::filesystem::path& images,
                         linedb::LineSettings* settings, QString* error);

}  // namespace kx

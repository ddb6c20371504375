// The settings files on Windows: %PROGRAMDATA%\kx-station\NAME.
#include <cstdlib>

#include "common/settings_files.h"

namespace kx {

std::vector<std::filesystem::path> SettingsFiles(std::string_view name) {
    const wchar_t* data = _wgetenv(L"PROGRAMDATA");
    if (data == nullptr || data[0] == L'\0') return {};
    return {std::filesystem::path(data) / L"kx-station" / name};
}

}  // namespace kx

// The settings file on Windows: %PROGRAMDATA%\kx-station\line.conf.
#include <cstdlib>

#include "linedb/line_settings.h"

namespace kx::linedb {

std::vector<std::filesystem::path> LineSettingsFiles() {
    const wchar_t* data = _wgetenv(L"PROGRAMDATA");
    if (data == nullptr || data[0] == L'\0') return {};
    return {std::filesystem::path(data) / L"kx-station" / L"line.conf"};
}

}  // namespace kx::linedb

// fixtures.conf on Windows: %PROGRAMDATA%\kx-station, beside line.conf.
#include <cstdlib>

#include "common/fixtures.h"

namespace kx {

std::vector<std::filesystem::path> FixturesFiles() {
    const wchar_t* data = _wgetenv(L"PROGRAMDATA");
    if (data == nullptr || data[0] == L'\0') return {};
    return {std::filesystem::path(data) / L"kx-station" / L"fixtures.conf"};
}

}  // namespace kx

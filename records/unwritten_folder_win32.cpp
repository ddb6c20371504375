#include <cstdlib>

#include "records/unwritten_records.h"

namespace kx::records {

// %LOCALAPPDATA%\kx-station, read as wide characters so that a profile
// folder outside ASCII is kept as it is.
std::filesystem::path DefaultUnwrittenFolder() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");  // NOLINT(concurrency-mt-unsafe)
    if (local == nullptr || local[0] == L'\0') return {};
    return std::filesystem::path(local) / L"kx-station";
}

}  // namespace kx::records

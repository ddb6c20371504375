#include <windows.h>

#include <array>
#include <cstdlib>

#include "record_names.h"
#include "system_names.h"
#include "unwritten_records.h"

namespace kx::records {

long LocalTime(std::time_t seconds, std::tm& fields) {
    ::localtime_s(&fields, &seconds);
    // The local fields read as if they were UTC, less the real instant.
    std::tm copy = fields;
    return static_cast<long>(::_mkgmtime(&copy) - seconds);
}

void UtcTime(std::time_t seconds, std::tm& fields) {
    ::gmtime_s(&fields, &seconds);
}

std::string HostName() {
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = name.size();
    if (!::GetComputerNameA(name.data(), &size) || size == 0) return "unknown";
    return {name.data(), size};
}

std::filesystem::path DefaultUnwrittenFolder() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");  // NOLINT(concurrency-mt-unsafe)
    if (local == nullptr || local[0] == L'\0') return {};
    return std::filesystem::path(local) / L"kx-station";
}

}  // namespace kx::records

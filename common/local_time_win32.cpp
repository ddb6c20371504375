#include <windows.h>

#include <array>

#include "common/local_time.h"

namespace kx {

long LocalTime(std::time_t seconds, std::tm& fields) {
    ::localtime_s(&fields, &seconds);
    // The local fields read as if they were UTC, less the real instant.
    std::tm copy = fields;
    return static_cast<long>(::_mkgmtime(&copy) - seconds);
}

std::tm LocalTime(std::time_t seconds) {
    std::tm local{};
    ::localtime_s(&local, &seconds);
    return local;
}

void UtcTime(std::time_t seconds, std::tm& fields) {
    ::gmtime_s(&fields, &seconds);
}

// The computer's NetBIOS name, as the narrow call gave it before, but from
// the wide call in UTF-8: a name outside the ANSI code page stays whole.
std::string HostName() {
    std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = name.size();
    if (!::GetComputerNameExW(ComputerNameNetBIOS, name.data(), &size) || size == 0) {
        return "unknown";
    }
    const int length = static_cast<int>(size);
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, name.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "unknown";
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, name.data(), length, text.data(), bytes, nullptr, nullptr);
    return text;
}

}  // namespace kx

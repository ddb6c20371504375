#include <windows.h>

#include <array>

#include "local_time.h"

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

std::string HostName() {
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = name.size();
    if (!::GetComputerNameA(name.data(), &size) || size == 0) return "unknown";
    return {name.data(), size};
}

}  // namespace kx

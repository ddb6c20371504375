#include <windows.h>

#include <array>

#include "record_names.h"
#include "system_names.h"

namespace kx::records {

long LocalTime(std::time_t Seconds, std::tm& Fields) {
    ::localtime_s(&Fields, &Seconds);
    // The local fields read as if they were UTC, less the real instant.
    std::tm copy = Fields;
    return static_cast<long>(::_mkgmtime(&copy) - Seconds);
}

void UtcTime(std::time_t Seconds, std::tm& Fields) {
    ::gmtime_s(&Fields, &Seconds);
}

std::string HostName() {
    std::array<char, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = name.size();
    if (!::GetComputerNameA(name.data(), &size) || size == 0) return "unknown";
    return {name.data(), size};
}

}  // namespace kx::records

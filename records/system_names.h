// What the records ask of the system about time and the machine: the
// thread-safe conversions of a time to calendar fields, and the host name.
// system_names_posix.cpp and system_names_win32.cpp hold the calls.
#pragma once

#include <ctime>

namespace kx::records {

// Returns the local time's offset from UTC, in seconds east.
long LocalTime(std::time_t Seconds, std::tm& Fields);
void UtcTime(std::time_t Seconds, std::tm& Fields);

}  // namespace kx::records

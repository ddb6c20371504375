// Time and the machine's name as the system gives them: the calendar fields
// of an instant in local time (with the local offset from UTC) and in UTC,
// both thread-safe, and the host name. The records and kx-tftpd's log use
// them. local_time_posix.cpp and local_time_win32.cpp hold the calls.
#pragma once

#include <ctime>
#include <string>

namespace kx {

// Fills fields with seconds in local time; returns the local time's offset
// from UTC, in seconds east.
long LocalTime(std::time_t seconds, std::tm& fields);
// The calendar fields of seconds in local time.
std::tm LocalTime(std::time_t seconds);
// Fills fields with seconds in UTC.
void UtcTime(std::time_t seconds, std::tm& fields);
// The machine's name; "unknown" when the system gives none.
std::string HostName();

}  // namespace kx

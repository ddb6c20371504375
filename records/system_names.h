// What the records ask of the system about time: the thread-safe
// conversions of a time to calendar fields, used by record_names.cpp.
// system_names_posix.cpp and system_names_win32.cpp hold these calls, and
// beside them the other two the system answers: HostName (record_names.h)
// and DefaultUnwrittenFolder (unwritten_records.h).
#pragma once

#include <ctime>

namespace kx::records {

// Returns the local time's offset from UTC, in seconds east.
long LocalTime(std::time_t seconds, std::tm& fields);
void UtcTime(std::time_t seconds, std::tm& fields);

}  // namespace kx::records

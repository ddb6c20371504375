// Times and names in the records folder.
//
//   records/2026-12-13.csv        the day's records (the station's local date
//                                 of each unit's end)
//   records/2026-12-13/           the day's console logs, one file per unit:
//     2026-12-13T02-11-12.345Z_KX818V2SN0000012345.log
//                                 the unit's start in UTC, so that the names
//                                 sort by time whatever the local clock does,
//                                 then its serial number made safe for a file
//                                 name.
//     2026-12-13T02-11-12.345Z_left_KX818V2SN0000012345.log
//                                 the same on a bench of fixtures, with the
//                                 fixture's name between the two: two
//                                 fixtures' units that start in the same
//                                 millisecond never share a name.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kx::records {

using WallTime = std::chrono::system_clock::time_point;

// "2026-12-13T10:11:12+08:00": local time to the second with its UTC offset.
std::string IsoLocalTime(WallTime time);

// "2026-12-13": the local date.
std::string LocalDay(WallTime time);

// "H:MM:SS" of a duration, rounded to the second; hours not limited.
std::string RunTimeText(std::chrono::milliseconds duration);

// The serial number for a file name: ASCII letters, digits, '-', '_' and '.'
// kept, every other byte '_', at most 64 characters; "no-serial" when empty.
std::string SafeFileNamePart(std::string_view serial_number);

// "2026-12-13T02-11-12.345Z_<safe serial>.log", or with a fixture
// "2026-12-13T02-11-12.345Z_<safe fixture>_<safe serial>.log".
std::string LogFileName(WallTime start, std::string_view serial_number,
                        std::string_view fixture = {});

// Tells whether name is a day's records file "YYYY-MM-DD.csv".
bool IsDayFileName(std::string_view name);

// The host name of this computer, or "unknown".
std::string HostName();

}  // namespace kx::records

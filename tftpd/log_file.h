// The system side of the server's log: opening the log file, and the local
// time its lines are stamped with (log_file_linux.cpp and log_file_win32.cpp).
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace kx::tftpd {

// The log opened for appending (never through a symbolic link on Linux), or
// nullptr and why.
std::FILE* OpenLogFile(const std::filesystem::path& path, std::string* error);
// The calendar fields of a time in local time, thread-safely.
std::tm LocalTime(std::time_t time);

}  // namespace kx::tftpd

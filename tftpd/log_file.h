// The system side of the server's log: opening the log file
// (log_file_linux.cpp and log_file_win32.cpp). Its lines are stamped with
// common/local_time.h's LocalTime.
#pragma once

#include <cstdio>
#include <filesystem>

#include "common/system_error.h"

namespace kx::tftpd {

// The log opened for appending (never through a symbolic link on Linux), or
// nullptr and, when failure is given, the system's failure ("cannot open
// log PATH").
std::FILE* OpenLogFile(const std::filesystem::path& path, SystemError* failure = nullptr);

}  // namespace kx::tftpd

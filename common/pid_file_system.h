// The system's part of the pid file: this process's id and the file calls.
// pid_file.cpp holds the rest (the text, the check, the rename over the old
// file); pid_file_posix.cpp and pid_file_win32.cpp hold these.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kx::pid_file_system {

// The largest id a process of this system can have.
extern const long kLargestPid;

// This process's id.
long CurrentPid();

// Up to limit bytes from the start of path; empty when it is missing,
// unreadable or (where the system has them) a link.
std::string ReadStart(const std::filesystem::path& path, std::size_t limit);

// Creates path, or empties it, never through a link where the system has
// them, and writes text as all it holds; what failed, if anything.
std::error_code WriteWhole(const std::filesystem::path& path, std::string_view text);

}  // namespace kx::pid_file_system

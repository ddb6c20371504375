// The disk side of the records. Every write is followed by a flush of the
// file to the disk, and every new file or folder by a flush of the folder
// that holds it where the system needs that, so that a record said to be
// written survives a power loss.
//
// Failures come back as a DiskError: the system's own code (errno or the
// Windows error) and the path it concerns, kept as they are until the
// worker turns them into the text the operator reads ("PATH: reason").
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/system_error.h"

namespace kx::records {

// A failure of the disk: about is the path it concerns, in UTF-8.
using DiskError = kx::SystemError;

// The longest an append waits for another program's lock on a day's file.
inline constexpr std::chrono::milliseconds kLockWait{3000};

// The code of a day's file that another program kept locked for kLockWait.
std::error_code LockHeldError();

// The path as UTF-8 text.
std::string PathText(const std::filesystem::path& path);

// Creates the folder and any missing parents, each made durable in its
// parent.
DiskError MakeFolder(const std::filesystem::path& folder);

// Creates a new file (never replacing one) with the chunks as its content.
// When the name exists, "-2", "-3"... is put before its extension; the name
// used is returned in *name. A file left half written is removed.
DiskError WriteNewFile(const std::filesystem::path& folder, std::string* name,
                       const std::vector<std::string>& chunks);

// Appends one CSV line to a day's file, under an exclusive lock (stations
// sharing a folder take turns), waiting at most kLockWait for it. A new or
// empty file gets header first. An unfinished last line (a crash or power
// loss cut it) is ended first, its quote closed if it was cut inside one, so
// the line goes on a new line and every earlier line stays as it was.
// known_size is the file's size after this process's last complete append
// (0: unknown); when the file still has that size it is not read again. On a
// failed write the file is cut back to its size before it.
DiskError AppendCsvLine(const std::filesystem::path& file, std::string_view header,
                        std::string_view line, std::uintmax_t* known_size);

// Puts bytes in place of file as one step (a new file beside it, flushed,
// then renamed over it), readable by the owner alone.
DiskError ReplaceFile(const std::filesystem::path& file, std::string_view bytes);

// The whole file.
std::error_code ReadWholeFile(const std::filesystem::path& file, std::string* text);

}  // namespace kx::records

// The disk side of the records: every write is followed by a flush of the
// file to the disk, and a file or folder that was created by one of the
// folder that holds it where the system needs that, so that a record said to
// be written survives a power loss. Failures come back as "PATH: reason"
// texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kx::records {

// Creates the folder and any missing parents, each made durable in its
// parent.
bool MakeFolder(const std::filesystem::path& folder, std::string* error);

// Creates a new file (never replacing one) with the chunks as its content.
// When the name exists, "-2", "-3"... is put before its extension; the name
// used is returned in *name. A file left half written is removed.
bool WriteNewFile(const std::filesystem::path& folder, std::string* name,
                  const std::vector<std::string>& chunks, std::string* error);

// Appends one CSV line to a day's file, under an exclusive lock (stations
// sharing a folder take turns). A new or empty file gets header first. An
// unfinished last line (a crash or power loss cut it) is ended first, its
// quote closed if it was cut inside one, so the line goes on a new line and
// every earlier line stays as it was. knownSize is the file's size after this
// process's last complete append (0: unknown); when the file still has that
// size it is not read again. On a failed write the file is cut back to its
// size before it.
bool AppendCsvLine(const std::filesystem::path& file, std::string_view header,
                   std::string_view line, std::uintmax_t* knownSize, std::string* error);

// The whole file, or false.
bool ReadWholeFile(const std::filesystem::path& file, std::string* text);

}  // namespace kx::records

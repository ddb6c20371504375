// Records on their way to the disk, and the file that keeps those not yet
// written for the next start of the station.
//
// The worker holds every record it could not write yet as a QueuedRecord.
// While any is held it keeps them all in one file of the operator's own data
// folder ("unwritten-records.dat"), replaced whole at each change: when the
// station ends, crashes or loses power with records unwritten, its next start
// reads that file, writes those records out first and removes it.
//
// The file is the station's own, not for reading by people: a first line
// naming the format, then per record a line "R" and its fields, each as its
// length in decimal on a line of its own followed by its bytes and a line
// end. Any byte passes; a file that does not read back whole is left alone.
// The unit's id and number are kept with its fields, so that the row the line
// database gets after a restart is the unit's own (and counted once however
// often it is sent); a file of the first format, which kept neither, is
// still read, each of its records given a new id; one of the second format
// kept no fixture (its records have none).
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/unit_record.h"

namespace kx::records {

struct QueuedRecord {
    UnitRecord record;
    std::string repeated;            // the repeated_identity column
    std::string log_path;            // relative to log_root, once the log is written
    std::filesystem::path log_root;  // the records folder the log went to
    bool log_kept = true;            // false: the log was dropped to bound memory
    bool handed_to_line = false;     // in the line database's outbox (not kept)
};

inline constexpr std::string_view kUnwrittenFileName = "unwritten-records.dat";

// The operator's own folder for the unwritten records' file:
// $XDG_DATA_HOME/kx-station (~/.local/share/kx-station) on Linux,
// %LOCALAPPDATA%\kx-station on Windows; empty when none is known.
std::filesystem::path DefaultUnwrittenFolder();

std::string EncodeUnwritten(const std::deque<QueuedRecord>& records);

// False when text is not such a file, or is cut short.
bool DecodeUnwritten(std::string_view text, std::deque<QueuedRecord>* records);

}  // namespace kx::records

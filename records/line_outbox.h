// The line database's outbox: the rows written to the day's CSV and not yet
// known to be in the line database, kept in the records folder so that a
// database that is down, or a restart of the station or the PC, loses none.
//
//   records/line-outbox-BENCH.txt   one row per line (line_row.h), appended
//                                   and made durable before it is sent
//   records/line-outbox-BENCH.sent  how many bytes of it the database took
//
// Each bench has its own pair (its name made safe for a file name), since
// several stations may share a records folder.
// A row may be sent twice (a crash after the database took it, before the
// mark was moved): the database adds each id once. When every row was
// taken, the mark goes back to 0 first and the outbox is then emptied.
// Safe to use from two threads (the records' worker appends, the sender
// takes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "line_row.h"

namespace kx::records {

class LineOutbox {
  public:
    LineOutbox(std::filesystem::path folder, std::string_view bench);

    bool Append(const LineRow& row, std::string* error);
    // Up to limit lines from the mark on: the rows, and apart the lines that
    // are not rows (a line a stop cut short, a damaged one); *end is the
    // offset after the last.
    bool Unsent(std::size_t limit, std::vector<LineRow>* rows, std::vector<std::string>* unreadable,
                std::uintmax_t* end, std::string* error);
    // The rows up to end were taken.
    bool MarkSent(std::uintmax_t end, std::string* error);
    // Nothing waits to be sent.
    bool Empty();

    std::filesystem::path file() const { return file_; }

  private:
    void LoadMark();
    bool SaveMark(std::uintmax_t mark, std::string* error);
    std::uintmax_t Size() const;

    std::filesystem::path folder_;
    std::string name_;
    std::filesystem::path file_;
    std::filesystem::path mark_file_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::uintmax_t mark_ = 0;
};

}  // namespace kx::records

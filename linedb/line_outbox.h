// The line database's outbox: the rows written to the day's CSV and not yet
// known to be in the line database, kept in the records folder so that a
// database that is down, or a restart of the station or the PC, loses none.
//
//   records/NAME.txt   one row per line (line_row.h), appended and made
//                      durable before it is sent
//   records/NAME.sent  how many bytes of it the database took, and how many
//                      times the file was emptied ("1234 7")
//   records/NAME.lock  the lock that appends, marks and cuts hold
//
// NAME is the bench's own (LineOutboxName), so several stations may share a
// records folder; the lock is taken across processes as well, so that even
// two stations given one bench name lose no row.
// A row may be sent twice (a crash after the database took it, before the
// mark was moved; two senders of one outbox): the database adds each id
// once. When every row was taken, the mark goes back to 0 first and the
// outbox is then emptied; a mark for rows read before another emptied the
// file is dropped, so those rows are sent again rather than later ones
// skipped.
//
// Earlier versions named the files after the bench's safe file-name part
// alone ("line-outbox-bench_07"), which benches of different names could
// share. At its first use an outbox takes its own bench's unsent rows from
// such a file into its own, leaving any other bench's rows there for that
// bench. Safe to use from two threads (the records' worker appends, the
// sender takes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linedb/line_row.h"

namespace kx::linedb {

// "line-outbox-" and the bench name where it is a file name on every system
// as it stands (1 to 64 of a-z, 0-9, '-', '_' and '.'); any other name keeps
// its safe part (record_names.h) and gains '~' and 16 hex digits of its
// SHA-256, so no two names share files, even where case does not count.
std::string LineOutboxName(std::string_view bench);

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
    bool TakeEarlierRows(std::string* error);

    std::filesystem::path folder_;
    std::string bench_;
    std::string name_;
    std::filesystem::path file_;
    std::mutex mutex_;
    bool earlier_taken_ = false;
    std::optional<std::uint64_t> read_in_round_;  // the emptying count Unsent saw
};

}  // namespace kx::linedb

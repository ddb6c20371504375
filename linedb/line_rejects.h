// The rows the line database will never take, set aside beside the outbox:
//
//   records/line-outbox-BENCH.rejects   one line per row set aside: when
//                                       (UTC), a tab, why, a tab, and the
//                                       outbox's line as it stood
//
// A row lands here when the server refuses it for good (a value it cannot
// store, a rule of the table the row breaks) or when its outbox line is not
// a row at all; the sender then moves past it, so that one bad row never
// holds back the rows after it, and nothing leaves the outbox unsaid.
// Nothing here is sent again by itself: once the cause is mended, what
// follows a line's second tab, appended to the outbox, sends it again. The
// file only grows; it is the operator's to read and clear.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kx::linedb {

class LineRejects {
  public:
    struct Row {
        std::string line;    // the outbox's line, without its LF
        std::string reason;  // why it is set aside
    };

    // Beside outbox: its name with ".rejects" for its extension.
    explicit LineRejects(const std::filesystem::path& outbox);

    // Appends the rows and makes them durable; nothing is added on a failure.
    bool Add(const std::vector<Row>& rows, std::string* error);

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace kx::linedb

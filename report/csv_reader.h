// A CSV reader for files that may be damaged: it streams records from a file
// (RFC 4180: commas, double quotes, CR LF or LF line ends) and gets past what
// a crash or a hand edit leaves. A quoted field left open is closed at the
// end of the file, before a line that begins with a record's time stamp, or
// after kMaxRecordLines lines, whichever comes first; that record is flagged
// unclosed and reading goes on with the next line.
//
// Memory stays bounded whatever the file holds: a record longer than
// kMaxRecordBytes is passed over (flagged too long, its fields empty) without
// being held whole, a line without an end included.
#pragma once

#include <cstddef>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "record_source.h"

namespace kx::report {

class CsvReader {
  public:
    static constexpr std::size_t kMaxRecordLines = 200;
    static constexpr std::size_t kMaxRecordBytes = kMaxRowBytes;

    explicit CsvReader(std::istream& in) : in_(in) {}

    // Reads the next record; false at the end of the input.
    bool Next();

    std::span<const std::string> fields() const { return {fields_.data(), count_}; }
    std::size_t line() const { return first_line_; }  // the record's first line, from 1
    bool unclosed() const { return unclosed_; }
    // The record was longer than kMaxRecordBytes: passed over, nothing kept.
    bool too_long() const { return too_long_; }

  private:
    // Reads a line into line_, at most kMaxRecordBytes of it (line_cut_ set
    // when there was more, which is passed over).
    bool ReadLine();
    // Takes line_ into the record, or passes over it once the record is too long.
    void TakeLine(bool continuing);
    // Parses line_ from its start, or goes on inside a quoted field.
    void ParseLine(bool continuing);
    std::string& NewField();

    std::istream& in_;
    std::vector<char> buffer_;  // made on the first line
    std::string_view line_;     // in buffer_
    bool line_cut_ = false;
    std::size_t record_bytes_ = 0;
    bool pending_ = false;  // line_ holds a line not yet parsed
    std::size_t line_number_ = 0;
    std::size_t first_line_ = 0;
    std::vector<std::string> fields_;
    std::size_t count_ = 0;
    bool in_quotes_ = false;
    bool unclosed_ = false;
    bool too_long_ = false;
};

}  // namespace kx::report

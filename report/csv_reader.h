// A CSV reader for files that may be damaged: it streams records from a file
// (RFC 4180: commas, double quotes, CR LF or LF line ends) and gets past what
// a crash or a hand edit leaves. A quoted field left open is closed at the
// end of the file, before a line that begins with a record's time stamp, or
// after kMaxRecordLines lines, whichever comes first; that record is flagged
// unclosed and reading goes on with the next line.
#pragma once

#include <cstddef>
#include <istream>
#include <span>
#include <string>
#include <vector>

namespace kx::report {

class CsvReader {
  public:
    static constexpr std::size_t kMaxRecordLines = 200;

    explicit CsvReader(std::istream& in) : in_(in) {}

    // Reads the next record; false at the end of the input.
    bool Next();

    std::span<const std::string> fields() const { return {fields_.data(), count_}; }
    std::size_t line() const { return first_line_; }  // the record's first line, from 1
    bool unclosed() const { return unclosed_; }

  private:
    bool ReadLine();
    // Parses line_ from its start, or goes on inside a quoted field.
    void ParseLine(bool continuing);
    std::string& NewField();

    std::istream& in_;
    std::string line_;
    bool pending_ = false;  // line_ holds a line not yet parsed
    std::size_t line_number_ = 0;
    std::size_t first_line_ = 0;
    std::vector<std::string> fields_;
    std::size_t count_ = 0;
    bool in_quotes_ = false;
    bool unclosed_ = false;
};

}  // namespace kx::report

// The one CSV reader: RFC 4180 records (fields separated by commas, double
// quotes around a field that holds a comma, a quote or a line break, its
// quotes doubled; CR LF or LF ending a record), streamed from a file or read
// from a whole text, getting past what a crash or a hand edit leaves.
//
// A quoted field left open is closed at the end of the input or, when the
// options say so, before a line that starts a record or after a number of
// lines; that record is flagged unclosed and reading goes on with the next
// line. Memory stays bounded whatever the input holds: a record longer than
// max_record_bytes is passed over (flagged too long, its fields empty)
// without being held whole, a line without an end included. Blank lines hold
// no record. A quote inside an unquoted field is an ordinary character.
#pragma once

#include <cstddef>
#include <istream>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class CsvReader {
  public:
    struct Options {
        std::size_t max_record_bytes = std::size_t{64} * 1024;
        // An open quote is closed after this many lines of its record...
        std::size_t max_record_lines = std::numeric_limits<std::size_t>::max();
        // ...or before a line for which this says true (null: none).
        bool (*starts_record)(std::string_view line) = nullptr;
        // A line break inside a quoted field reads as it was written (CR LF
        // or LF), or as LF alone.
        bool quoted_breaks_as_lf = false;
    };

    CsvReader(std::istream& in, const Options& options) : in_(in), options_(options) {}

    // Reads the next record; false at the end of the input.
    bool Next();

    std::span<const std::string> fields() const { return {fields_.data(), count_}; }
    std::size_t line() const { return first_line_; }  // the record's first line, from 1
    bool unclosed() const { return unclosed_; }
    // The record was longer than max_record_bytes: passed over, nothing kept.
    bool too_long() const { return too_long_; }

  private:
    // Reads a line into line_, at most max_record_bytes of it (line_cut_ set
    // when there was more, which is passed over).
    bool ReadLine();
    // Takes line_ into the record, or passes over it once the record is too long.
    void TakeLine(bool continuing);
    // Parses line_ from its start, or goes on inside a quoted field.
    void ParseLine(bool continuing);
    std::string& NewField();

    std::istream& in_;
    Options options_;
    std::vector<char> buffer_;  // made on the first line
    std::string_view line_;     // in buffer_
    bool line_cut_ = false;
    bool line_cr_ = false;     // line_ ended in a CR, taken off
    bool line_ended_ = false;  // the last line read had its LF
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

struct CsvTable {
    std::vector<std::vector<std::string>> rows;
    // The text ends in the middle of a record: after its last field's text
    // with no line end, or inside a quoted field (inside_quotes).
    bool unfinished = false;
    bool inside_quotes = false;
};

// Reads a whole text, every line break in a quoted field as it was written
// and no open quote closed before the end. A record cut short at the end is
// kept as a row (flagged by unfinished).
CsvTable ParseCsv(std::string_view text);

}  // namespace kx

#include "common/csv_reader.h"

#include <algorithm>
#include <streambuf>

namespace kx {
namespace {

// A record has far fewer fields, and few long ones: past these, what an
// earlier record grew is let go rather than kept for the next.
constexpr std::size_t kKeptFields = 64;
constexpr std::size_t kKeptFieldBytes = 4096;

// A text read as a stream, without a copy.
class TextBuffer : public std::streambuf {
  public:
    explicit TextBuffer(std::string_view text) {
        // The get area is only read from.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace

bool CsvReader::ReadLine() {
    // Room for a line of max_record_bytes, its CR and the NUL getline adds.
    if (buffer_.empty()) buffer_.resize(options_.max_record_bytes + 2);
    in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    auto size = static_cast<std::size_t>(in_.gcount());
    line_cut_ = false;
    bool ended = false;
    if (in_.fail()) {
        if (size == 0 || in_.bad()) return false;  // the end, or a read error
        // The buffer filled before the line's end: the rest is passed over
        // as it streams past.
        line_cut_ = true;
        in_.clear();
        in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    } else if (!in_.eof()) {
        --size;  // the line end, read but not stored
        ended = true;
    }
    line_ended_ = ended;
    ++line_number_;
    line_ = std::string_view(buffer_.data(), size);
    line_cr_ = !line_.empty() && line_.back() == '\r';
    if (line_cr_) line_.remove_suffix(1);
    return true;
}

std::string& CsvReader::NewField() {
    if (count_ == fields_.size()) fields_.emplace_back();
    std::string& field = fields_[count_++];
    if (field.capacity() > kKeptFieldBytes) std::string().swap(field);
    field.clear();
    return field;
}

void CsvReader::TakeLine(bool continuing) {
    record_bytes_ += line_.size() + (continuing ? 1 : 0);  // a line break is a byte of the field
    if (line_cut_) {
        // Its quotes cannot be followed past the cut: the record ends here.
        too_long_ = true;
        in_quotes_ = false;
    } else {
        if (continuing) fields_[count_ - 1] += '\n';
        ParseLine(continuing);
        // The line break goes on inside a quoted field: its CR is the field's.
        if (in_quotes_ && line_cr_ && !options_.quoted_breaks_as_lf) fields_[count_ - 1] += '\r';
        too_long_ = too_long_ || record_bytes_ > options_.max_record_bytes;
    }
    if (too_long_) {
        // Only its quotes are followed on, to find its end.
        count_ = std::min<std::size_t>(count_, 1);
        if (count_ == 1) fields_[0].clear();
    }
}

bool CsvReader::Next() {
    count_ = 0;
    unclosed_ = false;
    in_quotes_ = false;
    too_long_ = false;
    record_bytes_ = 0;
    if (fields_.size() > kKeptFields) fields_.resize(kKeptFields);
    // Blank lines hold no record.
    do {
        if (!pending_ && !ReadLine()) return false;
        pending_ = false;
    } while (line_.empty() && !line_cut_);
    first_line_ = line_number_;
    TakeLine(false);
    std::size_t lines = 1;
    while (in_quotes_) {
        if (!ReadLine()) {
            // The input ends inside the field: the last line's end is the
            // field's (ReadLine left line_ended_ as that line's).
            if (line_ended_) fields_[count_ - 1] += '\n';
            unclosed_ = true;
            return true;
        }
        const bool starts = options_.starts_record != nullptr && options_.starts_record(line_);
        if (starts || lines >= options_.max_record_lines) {
            pending_ = true;
            unclosed_ = true;
            return true;
        }
        TakeLine(true);
        ++lines;
    }
    return true;
}

void CsvReader::ParseLine(bool continuing) {
    std::string* field = continuing ? &fields_[count_ - 1] : &NewField();
    bool fresh = !continuing;  // nothing read into the field yet
    const std::size_t size = line_.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = line_[i];
        if (in_quotes_) {
            if (c == '"') {
                if (i + 1 < size && line_[i + 1] == '"') {
                    field->push_back('"');
                    i += 2;
                } else {
                    in_quotes_ = false;
                    ++i;
                }
                continue;
            }
            const std::size_t quote = std::min(line_.find('"', i), size);
            field->append(line_.substr(i, quote - i));
            i = quote;
        } else if (c == ',') {
            field = &NewField();
            fresh = true;
            ++i;
        } else if (c == '"' && fresh) {
            in_quotes_ = true;
            fresh = false;
            ++i;
        } else {
            // A quote inside an unquoted field is an ordinary character.
            const std::size_t stop = std::min(line_.find(',', i + 1), size);
            field->append(line_.substr(i, stop - i));
            fresh = false;
            i = stop;
        }
    }
}

CsvTable ParseCsv(std::string_view text) {
    TextBuffer buffer(text);
    std::istream in(&buffer);
    // Every line fits, and no record can grow past the text.
    CsvReader reader(in, {.max_record_bytes = text.size()});
    CsvTable table;
    bool unclosed = false;
    while (reader.Next()) {
        table.rows.emplace_back(reader.fields().begin(), reader.fields().end());
        unclosed = reader.unclosed();  // only at the end, no quote being closed early
    }
    // Whatever follows the last LF is a record begun and not ended.
    table.inside_quotes = unclosed;
    table.unfinished = unclosed || (!text.empty() && text.back() != '\n');
    return table;
}

}  // namespace kx

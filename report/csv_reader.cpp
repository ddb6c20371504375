#include "csv_reader.h"

#include <algorithm>

namespace kx::report {
namespace {

// "2026-12-13T": how every record of the station begins.
bool LooksLikeRecordStart(const std::string& line) {
    if (line.size() < 11 || line[4] != '-' || line[7] != '-' || line[10] != 'T') return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (line[i] < '0' || line[i] > '9') return false;
    }
    return true;
}

}  // namespace

bool CsvReader::ReadLine() {
    if (!std::getline(in_, line_)) return false;
    ++line_number_;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return true;
}

std::string& CsvReader::NewField() {
    if (count_ == fields_.size()) fields_.emplace_back();
    std::string& field = fields_[count_++];
    field.clear();
    return field;
}

bool CsvReader::Next() {
    count_ = 0;
    unclosed_ = false;
    in_quotes_ = false;
    // Blank lines hold no record.
    do {
        if (!pending_ && !ReadLine()) return false;
        pending_ = false;
    } while (line_.empty());
    first_line_ = line_number_;
    ParseLine(false);
    std::size_t lines = 1;
    while (in_quotes_) {
        if (!ReadLine()) {
            unclosed_ = true;
            return true;
        }
        if (LooksLikeRecordStart(line_) || lines >= kMaxRecordLines) {
            pending_ = true;
            unclosed_ = true;
            return true;
        }
        fields_[count_ - 1] += '\n';
        ParseLine(true);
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
            field->append(line_, i, quote - i);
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
            field->append(line_, i, stop - i);
            fresh = false;
            i = stop;
        }
    }
}

}  // namespace kx::report

#include "csv.h"

namespace kx::records {

std::string StoredText(std::string_view text) {
    std::string stored;
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        stored += '\'';
    }
    stored += text;
    return stored;
}

std::string CsvField(std::string_view text) {
    std::string stored = StoredText(text);
    if (stored.find_first_of(",\"\r\n") == std::string::npos) return stored;
    std::string quoted = "\"";
    for (const char c : stored) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += CsvField(fields[i]);
    }
    line += "\r\n";
    return line;
}

CsvTable ParseCsv(std::string_view text) {
    CsvTable table;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;      // inside a quoted field
    bool quote_seen = false;  // a quote inside a quoted field: a doubled one or the end
    bool row_started = false;
    auto end_field = [&] {
        row.push_back(std::move(field));
        field.clear();
    };
    auto end_row = [&] {
        end_field();
        table.rows.push_back(std::move(row));
        row.clear();
        row_started = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (quote_seen) {
                quote_seen = false;
                if (c == '"') {
                    field += '"';
                    continue;
                }
                quoted = false;  // that quote ended the field; c is read below
            } else if (c == '"') {
                quote_seen = true;
                continue;
            } else {
                field += c;
                continue;
            }
        }
        row_started = true;
        if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            end_field();
        } else if (c == '\n') {
            end_row();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The LF ends the row.
        } else {
            field += c;
        }
    }
    const bool open_quote = quoted && !quote_seen;
    if (row_started || quoted) {
        table.unfinished = true;
        table.inside_quotes = open_quote;
        end_row();
    }
    return table;
}

}  // namespace kx::records

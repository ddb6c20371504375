#include "records/csv.h"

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

}  // namespace kx::records

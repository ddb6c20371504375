#include "linedb/line_settings.h"

#include <charconv>
#include <system_error>

#include "common/settings_files.h"
#include "records/record_files.h"
#include "records/record_names.h"

namespace kx::linedb {

using records::HostName;
using records::ReadWholeFile;
namespace {

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The line without its comment. A '#' begins a comment at the start of the
// line or after a space or tab, unless it is inside a value quoted the way a
// libpq connection string quotes one ('...' right after '=', a backslash
// taking the next character); any other '#' is text
// (application_name=line#2, a URI's fragment).
std::string_view WithoutComment(std::string_view line) {
    bool quoted = false;
    char before = ' ';  // the last character outside quotes, spaces aside
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\') {
                ++i;
            } else if (c == '\'') {
                quoted = false;
            }
            continue;
        }
        const bool after_space = i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t';
        if (c == '#' && after_space) return line.substr(0, i);
        if (c == '\'' && before == '=') quoted = true;
        if (c != ' ' && c != '\t') before = c;
    }
    return line;
}

bool SetKey(std::string_view key, std::string_view value, LineSettings* settings,
            std::string* problem) {
    if (key == "connection") {
        settings->connection = std::string(value);
    } else if (key == "bench") {
        settings->bench = std::string(value);
    } else if (key == "retry_seconds") {
        int seconds = 0;
        const auto [end, failure] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (failure != std::errc() || end != value.data() + value.size() || seconds < 1 ||
            seconds > 3600) {
            *problem = "retry_seconds must be a number of seconds from 1 to 3600";
            return false;
        }
        settings->retry_seconds = seconds;
    } else if (key == "allow_unverified_server") {
        if (value != "yes" && value != "no") {
            *problem = "allow_unverified_server must be yes or no";
            return false;
        }
        settings->allow_unverified_server = value == "yes";
    } else {
        *problem = "unknown setting '" + std::string(key) + "'";
        return false;
    }
    return true;
}

}  // namespace

bool ParseLineSettings(std::string_view text, LineSettings* settings, std::string* error) {
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = Trim(WithoutComment(line));
        if (line.empty()) continue;
        std::string problem;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem = "expected 'key = value'";
        } else if (SetKey(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), settings,
                          &problem)) {
            continue;
        }
        *error = "line " + std::to_string(number) + ": " + problem;
        return false;
    }
    return true;
}

bool LoadLineSettings(const std::vector<std::filesystem::path>& files, LineSettings* settings,
                      std::string* error) {
    for (const std::filesystem::path& file : files) {
        std::error_code failure;
        if (!std::filesystem::is_regular_file(file, failure)) continue;
        std::string text;
        std::string problem;
        if (const std::error_code unread = ReadWholeFile(file, &text)) {
            *error = file.string() + ": cannot be read (" + unread.message() + ")";
            return false;
        }
        if (!ParseLineSettings(text, settings, &problem)) {
            *error = file.string() + ": " + problem;
            return false;
        }
    }
    if (settings->bench.empty()) settings->bench = HostName();
    return true;
}

std::vector<std::filesystem::path> LineSettingsFiles() {
    return SettingsFiles("line.conf");
}

}  // namespace kx::linedb

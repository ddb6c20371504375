#include "common/fixtures.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/settings_files.h"
#include "common/utf8_path.h"

namespace kx {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The line without its comment: a '#' at the start or after a blank.
std::string_view WithoutComment(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    while (!(text = Trim(text)).empty()) {
        const auto end = std::find_if(text.begin(), text.end(), IsBlank) - text.begin();
        words.push_back(text.substr(0, static_cast<std::size_t>(end)));
        text.remove_prefix(static_cast<std::size_t>(end));
    }
    return words;
}

// "NAME port=P interface=I" (the attributes in either order) as a fixture.
std::optional<Fixture> ParseFixtureValue(std::string_view value, std::string* problem) {
    const auto words = Words(value);
    if (words.empty()) {
        *problem = "a fixture needs a name, port=... and interface=...";
        return std::nullopt;
    }
    Fixture fixture{std::string(words[0]), {}, {}};
    if (!IsFixtureName(fixture.name)) {
        *problem = "bad fixture name '" + fixture.name + "' (1 to 32 of A-Z a-z 0-9 . _ -)";
        return std::nullopt;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto equals = words[i].find('=');
        const std::string_view key = words[i].substr(0, equals);
        const std::string_view text =
            equals == std::string_view::npos ? std::string_view() : words[i].substr(equals + 1);
        std::string* target = key == "port"        ? &fixture.port
                              : key == "interface" ? &fixture.interface_name
                                                   : nullptr;
        if (target == nullptr || equals == std::string_view::npos) {
            *problem = "unknown fixture attribute '" + std::string(words[i]) +
                       "' (port=... or interface=...)";
            return std::nullopt;
        }
        if (!target->empty() || text.empty()) {
            *problem = std::string(key) + (text.empty() ? " is empty" : " is given twice");
            return std::nullopt;
        }
        *target = std::string(text);
    }
    if (fixture.port.empty() || fixture.interface_name.empty()) {
        *problem = "fixture " + fixture.name + " has no " +
                   (fixture.port.empty() ? "port=..." : "interface=...");
        return std::nullopt;
    }
    if (!IsInterfaceName(fixture.interface_name)) {
        *problem = "bad interface name '" + fixture.interface_name +
                   "' (1 to 15 bytes, no '/', ':' or blank)";
        return std::nullopt;
    }
    return fixture;
}

// Empty when every name, interface and port of fixtures appears once.
std::string FirstRepeat(const std::vector<Fixture>& fixtures, const Fixture& added) {
    for (const Fixture& one : fixtures) {
        if (one.name == added.name) return "fixture name '" + added.name + "' is used twice";
        if (one.interface_name == added.interface_name) {
            return "interface " + added.interface_name + " is used by fixtures " + one.name +
                   " and " + added.name;
        }
        if (one.port == added.port) {
            return "port " + added.port + " is used by fixtures " + one.name + " and " + added.name;
        }
    }
    return {};
}

}  // namespace

bool IsFixtureName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxFixtureNameBytes &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

// As the kernel's dev_valid_name: "." and ".." are no names either.
bool IsInterfaceName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxInterfaceNameBytes && name != "." && name != ".." &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == ':' || c == '\0' || IsBlank(c); });
}

bool ParseFixtures(std::string_view text, std::vector<Fixture>* fixtures, std::string* error) {
    std::vector<Fixture> read;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trim(WithoutComment(text.substr(0, end)));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty()) continue;
        std::string problem;
        const std::size_t equals = line.find('=');
        const std::string_view key = Trim(line.substr(0, equals));
        const bool one_word = std::none_of(key.begin(), key.end(), IsBlank) && !key.empty();
        if (equals == std::string_view::npos || !one_word || key != "fixture") {
            problem = equals == std::string_view::npos || !one_word
                          ? "not a 'key = value' line"
                          : "unknown setting '" + std::string(key) + "'";
        } else if (const auto fixture = ParseFixtureValue(line.substr(equals + 1), &problem)) {
            problem = read.size() >= kMaxFixtures
                          ? "more than " + std::to_string(kMaxFixtures) + " fixtures"
                          : FirstRepeat(read, *fixture);
            if (problem.empty()) read.push_back(*fixture);
        }
        if (!problem.empty()) {
            *error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    *fixtures = std::move(read);
    return true;
}

bool LoadFixtures(const std::vector<std::filesystem::path>& files, std::vector<Fixture>* fixtures,
                  std::string* error) {
    fixtures->clear();
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        std::error_code failure;
        if (!std::filesystem::exists(*file, failure)) continue;
        std::ifstream in(*file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in || !std::filesystem::is_regular_file(*file, failure)) {
            *error = Utf8FromPath(*file) + ": cannot be read";
            return false;
        }
        if (!ParseFixtures(text.str(), fixtures, error)) {
            *error = Utf8FromPath(*file) + ": " + *error;
            return false;
        }
        return true;
    }
    return true;
}

std::vector<std::filesystem::path> FixturesFiles() {
    return SettingsFiles("fixtures.conf");
}

}  // namespace kx

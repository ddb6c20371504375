#include "records/record_names.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "common/local_time.h"

namespace kx::records {
namespace {

std::tm LocalTm(WallTime time, long* offset = nullptr) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    const long east = LocalTime(seconds, local);
    if (offset != nullptr) *offset = east;
    return local;
}

std::string Format(const char* pattern, const std::tm& tm) {
    std::array<char, 64> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), pattern, &tm);
    return {text.data(), length};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string IsoLocalTime(WallTime time) {
    long offset = 0;
    const std::tm local = LocalTm(time, &offset);
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % 6000);
    std::array<char, 16> zone{};
    std::snprintf(zone.data(), zone.size(), "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return Format("%Y-%m-%dT%H:%M:%S", local) + zone.data();
}

std::string LocalDay(WallTime time) {
    return Format("%Y-%m-%d", LocalTm(time));
}

std::string RunTimeText(std::chrono::milliseconds duration) {
    const long long seconds = (duration.count() + 500) / 1000;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text.data();
}

std::string SafeFileNamePart(std::string_view serial_number) {
    constexpr std::size_t kMaxLength = 64;
    std::string safe;
    for (const char c : serial_number.substr(0, kMaxLength)) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) ||
                          c == '-' || c == '_' || c == '.';
        safe += kept ? c : '_';
    }
    return safe.empty() ? "no-serial" : safe;
}

std::string LogFileName(WallTime start, std::string_view serial_number, std::string_view fixture) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
    std::tm utc{};
    UtcTime(seconds, utc);
    const auto since_epoch = start.time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        since_epoch - std::chrono::duration_cast<std::chrono::seconds>(since_epoch))
                        .count();
    std::array<char, 8> millis{};
    std::snprintf(millis.data(), millis.size(), ".%03lld",
                  static_cast<long long>(ms < 0 ? ms + 1000 : ms));
    const std::string fixture_part = fixture.empty() ? "" : SafeFileNamePart(fixture) + "_";
    return Format("%Y-%m-%dT%H-%M-%S", utc) + millis.data() + "Z_" + fixture_part +
           SafeFileNamePart(serial_number) + ".log";
}

bool IsDayFileName(std::string_view name) {
    constexpr std::string_view kPattern = "dddd-dd-dd.csv";
    if (name.size() != kPattern.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (kPattern[i] == 'd' ? !IsDigit(name[i]) : name[i] != kPattern[i]) return false;
    }
    return true;
}

std::string HostName() {
    return kx::HostName();
}

}  // namespace kx::records

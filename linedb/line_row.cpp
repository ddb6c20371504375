#include "linedb/line_row.h"

#include <cstdio>
#include <vector>

#include "common/file_crc32.h"
#include "common/local_time.h"
#include "linedb/line_sha256.h"
#include "records/record_columns.h"
#include "station/image_names.h"

namespace kx::linedb {

using records::EndedByText;
using records::IdentityAccepted;
using records::OutcomeText;

std::string UtcMilliseconds(records::WallTime time) {
    using namespace std::chrono;
    const auto since = duration_cast<milliseconds>(time.time_since_epoch());
    const auto seconds = floor<std::chrono::seconds>(since);
    std::tm fields{};
    UtcTime(static_cast<std::time_t>(seconds.count()), fields);
    char text[64] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  static_cast<int>((since - seconds).count()));
    return text;
}

std::string Sha256Hex(const std::vector<std::string>& chunks) {
    const std::optional<Sha256Digest> digest = Sha256Of(chunks);
    if (!digest) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : *digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::string ImageCrcs::Of(const std::string& name) {
    const std::filesystem::path path = folder_ / name;
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure) return {};
    const auto time = std::filesystem::last_write_time(path, failure);
    if (failure) return {};
    Known& known = known_[name];
    if (known.crc.empty() || known.size != size || known.time != time) {
        std::error_code unread;
        const std::optional<std::uint32_t> crc = FileCrc32(path, unread);
        known = {size, time, crc ? Crc32Text(*crc) : std::string()};
    }
    return known.crc;
}

LineRow MakeLineRow(const records::UnitRecord& record, std::string_view bench, ImageCrcs* images) {
    LineRow row;
    row[kLineId] = record.id;
    row[kLineBench] = std::string(bench);
    row[kLinePort] = record.port;
    row[kLineStartedAt] = UtcMilliseconds(record.start);
    row[kLineEndedAt] = UtcMilliseconds(record.end);
    row[kLineModel] = record.model;
    row[kLineWanMac] = record.wan_mac;
    row[kLineSerialNumber] = record.serial_number;
    row[kLineOutcome] = std::string(OutcomeText(record.outcome));
    row[kLineEndedBy] = std::string(EndedByText(record.ended_by));
    if (record.run_time) row[kLineRunTimeMs] = std::to_string(record.run_time->count());
    row[kLineErrors] = record.errors;
    row[kLineConsoleBytes] = std::to_string(record.console_bytes);
    row[kLineIdentityAccepted] = records::IdentityAcceptedWord(IdentityAccepted(record));
    row[kLineFixture] = record.fixture;
    // A record kept without its log (the disk was away too long) has no
    // digest to give.
    const bool log_dropped = record.console.empty() && record.console_bytes > 0;
    row[kLineConsoleSha256] = log_dropped ? std::string() : Sha256Hex(record.console);
    if (images != nullptr) {
        row[kLineZxrouterCrc32] = images->Of(kBootLoaderImage);
        row[kLineFirmwareCrc32] = images->Of(kFirmwareImage);
    }
    return row;
}

std::string EncodeLineRow(const LineRow& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += '\t';
        for (const char c : row[i]) {
            switch (c) {
                case '\\':
                    line += "\\\\";
                    break;
                case '\t':
                    line += "\\t";
                    break;
                case '\n':
                    line += "\\n";
                    break;
                case '\r':
                    line += "\\r";
                    break;
                default:
                    line += c;
            }
        }
    }
    return line + '\n';
}

std::optional<LineRow> DecodeLineRow(std::string_view line) {
    LineRow row;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            if (++column == row.size()) return std::nullopt;
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            row[column] += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            row[column] += c;
        }
    }
    // A line of an earlier version ends before identity_accepted, or before
    // fixture.
    const std::size_t columns = column + 1;
    const bool known =
        columns == row.size() || columns == kLineFixture || columns == kLineIdentityAccepted;
    if (!known || row[kLineId].empty()) return std::nullopt;
    return row;
}

}  // namespace kx::linedb

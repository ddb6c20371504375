// A unit's row in the line database, made from its record when the records'
// worker hands the record over, before the record's first try at the day's
// CSV file: the record's fields, the bench's name, a SHA-256 of the console
// log (the log itself stays on the bench) and the CRC-32 of the two images in
// the bench's images folder at that moment (empty when the folder is not
// known or an image cannot be read).
// Times are UTC to the millisecond, where the day file has the local time to
// the second. A row travels as text: one line of the outbox file,
// tab-separated, with backslash, tab, CR and LF escaped. identity_accepted
// came later, and fixture after it: an outbox line of an earlier version,
// one or two columns shorter, is still a row, what it lacks empty (not
// known; no fixture).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "records/unit_record.h"

namespace kx::linedb {

enum LineColumn : std::size_t {
    kLineId,
    kLineBench,
    kLinePort,
    kLineStartedAt,
    kLineEndedAt,
    kLineModel,
    kLineWanMac,
    kLineSerialNumber,
    kLineOutcome,
    kLineEndedBy,
    kLineRunTimeMs,  // empty: no console text came
    kLineErrors,
    kLineConsoleBytes,
    kLineConsoleSha256,
    kLineZxrouterCrc32,  // empty: the image was missing
    kLineFirmwareCrc32,
    kLineIdentityAccepted,  // "yes", "no" as the day file's; empty: not known
    kLineFixture,           // the bench's fixture; empty: a station of one unit (NULL)
    kLineColumnCount
};

using LineRow = std::array<std::string, kLineColumnCount>;

// A column of kx_line.units as a row fills it: its name, and what the INSERT
// puts after the row's text ($n) to make it the column's type; a nullable
// column takes an empty text as NULL.
struct LineColumnSql {
    std::string_view name;
    std::string_view cast = {};
    bool nullable = false;
};

// The columns, in LineColumn order.
inline constexpr std::array<LineColumnSql, kLineColumnCount> kLineColumns = {{
    {"id", "::uuid"},
    {"bench"},
    {"port"},
    {"started_at", "::timestamptz"},
    {"ended_at", "::timestamptz"},
    {"model"},
    {"wan_mac"},
    {"serial_number"},
    {"outcome"},
    {"ended_by"},
    {"run_time", "::bigint * interval '1 millisecond'", true},
    {"errors"},
    {"console_bytes", "::bigint"},
    {"console_sha256"},
    {"zxrouter_crc32", {}, true},
    {"firmware_crc32", {}, true},
    {"identity_accepted", "::boolean", true},
    {"fixture", {}, true},
}};

// "2026-12-13T02:11:12.345Z": UTC to the millisecond.
std::string UtcMilliseconds(records::WallTime time);

// The SHA-256 of the chunks, as 64 lower-case hex digits.
std::string Sha256Hex(const std::vector<std::string>& chunks);

// The CRC-32 of the images in a folder, read again only when a file's size
// or time changed.
class ImageCrcs {
  public:
    explicit ImageCrcs(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Eight lower-case hex digits, or "" when the file cannot be read.
    std::string Of(const std::string& name);

  private:
    struct Known {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
        std::string crc;
    };
    std::filesystem::path folder_;
    std::map<std::string, Known> known_;
};

LineRow MakeLineRow(const records::UnitRecord& record, std::string_view bench, ImageCrcs* images);

// The outbox line of a row, ended by LF, and back; nullopt for a line that
// is not a row (a line cut short by a crash).
std::string EncodeLineRow(const LineRow& row);
std::optional<LineRow> DecodeLineRow(std::string_view line);

}  // namespace kx::linedb

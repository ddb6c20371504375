// The columns of the day file, each name spelled here once: the header row
// the records' writer puts first in each day's CSV file, in the order every
// row holds them, which the records' own reading back and the report's
// reading of any records folder find them by. identity_accepted came last,
// later, and fixture after it: rows written before each have one column
// fewer (15 without fixture, 14 without either).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kx::records {

enum DayColumn : std::size_t {
    kDayStart,
    kDayEnd,
    kDayHost,
    kDayPort,
    kDayModel,
    kDayWanMac,
    kDaySerialNumber,
    kDayOutcome,
    kDayEndedBy,
    kDayRunTime,
    kDayErrors,
    kDayConsoleLog,
    kDayConsoleBytes,
    kDayRepeatedIdentity,
    kDayIdentityAccepted,
    kDayFixture,
    kDayColumnCount
};

// The header's names, in DayColumn order. identity_accepted is "yes" for a
// unit whose scan was accepted, "no" for one judged without an accepted scan
// (its wan_mac and serial_number are then the texts it was programmed with).
// fixture names the bench's fixture that ran the unit, empty on a station
// of one unit.
inline constexpr std::array<std::string_view, kDayColumnCount> kDayColumnNames = {
    "start",
    "end",
    "host",
    "port",
    "model",
    "wan_mac",
    "serial_number",
    "outcome",
    "ended_by",
    "run_time",
    "errors",
    "console_log",
    "console_bytes",
    "repeated_identity",
    "identity_accepted",
    "fixture"};

// identity_accepted's two words, in the day file and in the line's rows.
inline constexpr std::string_view kIdentityAcceptedYes = "yes";
inline constexpr std::string_view kIdentityAcceptedNo = "no";
constexpr std::string_view IdentityAcceptedWord(bool accepted) {
    return accepted ? kIdentityAcceptedYes : kIdentityAcceptedNo;
}

// The number of columns of rows written before identity_accepted, and
// before fixture, was added.
inline constexpr std::size_t kColumnsWithoutIdentityAccepted = kDayIdentityAccepted;
inline constexpr std::size_t kColumnsWithoutFixture = kDayFixture;

// Tells whether a day file's row has as many columns as one of the
// station's versions wrote.
constexpr bool KnownDayRowSize(std::size_t columns) {
    return columns == kDayColumnCount || columns == kColumnsWithoutFixture ||
           columns == kColumnsWithoutIdentityAccepted;
}

}  // namespace kx::records

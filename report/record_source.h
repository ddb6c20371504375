// Where the report's units come from. A source reads the units of a range of
// days (and of some benches) and hands them to a sink one at a time, as plain
// structs, with every row it could not use and why; the sink keeps only the
// figures. The records folder is one source; a database is another.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/stamp.h"

namespace kx::report {

enum class Outcome : std::uint8_t { kPass, kFail, kIncomplete };
inline constexpr std::size_t kOutcomes = 3;

// One unit's run, as the report reads it.
struct UnitRow {
    std::string bench;                        // the bench (station computer) that ran it
    std::string fixture;                      // its fixture on the bench; empty: none
    Stamp start;                              // accepted, or its first console text
    Stamp end;                                // its verdict, or how it ended otherwise
    std::optional<std::int64_t> run_seconds;  // none when the unit printed nothing
    std::string wan_mac;
    std::string serial_number;
    Outcome outcome = Outcome::kIncomplete;
    std::string ended_by;  // "verdict", "reset", "port closed"...
    std::string errors;    // the error list, its lines separated by line breaks
    // identity_accepted "no": judged without an accepted scan, its identity
    // what the entry fields held. Rows that do not say count as accepted.
    bool identity_not_accepted = false;
};

enum class SkipReason : std::uint8_t {
    kUnreadable,     // a file or table that could not be read at all
    kMissingColumn,  // a file whose header lacks a column the report needs (detail: its name)
    kCutShort,       // a row with fewer fields than the report reads (detail: "7 of 11")
    kUnclosedQuote,  // a row whose quoted field never closed
    kBadStart,       // detail: the text
    kBadEnd,         // detail: the text
    kBadOutcome,     // detail: the text
    kBadRunTime,     // detail: the text
    kOutsideDays,    // a row whose end lies outside the report's days (detail: its day)
    kTooLong,        // a row longer than kMaxRowBytes, passed over without being held
};
inline constexpr std::size_t kSkipReasons = 10;

// No unit's row comes near this; a longer one is skipped, so that one row
// cannot make the report hold (or the page show) a runaway text.
inline constexpr std::size_t kMaxRowBytes = std::size_t{64} * 1024;

struct Skipped {
    std::string where;  // "bench-03/2026-12-13.csv:57"
    SkipReason reason = SkipReason::kUnreadable;
    std::string detail;
};

// The outcome as the records write it ("PASS", "FAIL", "incomplete").
std::optional<Outcome> ParseOutcome(std::string_view text);
// A row skipped for reason, with at most 80 characters of what it held; the
// source fills in where.
Skipped SkipFor(SkipReason reason, std::string_view detail);

// The days (the bench's local dates of each unit's end), both included, and
// the benches (empty: every bench).
struct Query {
    DayNumber first_day = 0;
    DayNumber last_day = 0;
    std::vector<std::string> benches;

    bool WantsDay(DayNumber day) const { return day >= first_day && day <= last_day; }
    bool WantsBench(const std::string& bench) const;
};

class RowSink {
  public:
    virtual ~RowSink() = default;
    // A file or table the source began to read ("bench-03/2026-12-13.csv").
    virtual void Opened(const std::string& where) = 0;
    // The row is only valid during the call.
    virtual void Take(const UnitRow& row) = 0;
    virtual void Skip(const Skipped& skipped) = 0;
};

// Thrown when the source as a whole cannot be read (no such folder, no
// connection); a bad file or row is skipped instead.
class SourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // What the page names as its source: a folder, a database.
    virtual std::string Describe() const = 0;
    virtual void Read(const Query& query, RowSink& sink) = 0;
};

}  // namespace kx::report

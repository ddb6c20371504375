// A day file's rows as units: the header row says which column is which (in
// any order; columns the report does not read, and columns added after it, are
// passed over), and each row is checked before it counts.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "report/record_source.h"

namespace kx::report {

class RowDecoder {
  public:
    // Takes a header row. Returns the name of a column the report cannot do
    // without when the header lacks it (the file is then unusable).
    std::optional<std::string> SetHeader(std::span<const std::string> header);

    // Tells whether the row is a header row (a file joined to another).
    bool IsHeader(std::span<const std::string> fields) const;

    // Fills row from the fields, bench included when a column holds it
    // (bench, else host; left empty otherwise). Returns the reason the row
    // cannot count, or nothing.
    std::optional<Skipped> Decode(std::span<const std::string> fields, UnitRow& row) const;

  private:
    enum Column {
        kStart,
        kEnd,
        kOutcome,
        kBench,
        kHost,
        kWanMac,
        kSerial,
        kEndedBy,
        kRunTime,
        kErrors,
        kIdentityAccepted,
        kFixture,
        kColumns
    };
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    std::array<std::size_t, kColumns> index_{};
    // Fields a row must have: up to the last column read but
    // identity_accepted and fixture, which a row may lack (it then does not
    // say; it names no fixture).
    std::size_t needed_ = 0;
};

// The text a spreadsheet-safe field stood for: a leading apostrophe before
// =, +, -, @, a tab or a CR is dropped.
std::string_view FieldText(const std::string& stored);

}  // namespace kx::report

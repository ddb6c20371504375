// A made-up line's records, kept as the station keeps them: the day files of
// a shared records folder (the station's own CSV fields) and the same units
// in a line database (the station's own migrations and insert). Several
// benches over several days, FAIL and incomplete units, a unit that ends
// just past midnight, identities seen more than once, PASS units judged
// without an accepted scan; one bench of two fixtures.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "records/unit_record.h"

namespace kx::test {

struct LineUnit {
    std::string bench;
    records::UnitRecord record;
};

// The units, in the time zone the process has (TZ): their wall clock is set
// in it, so the same units land on the same days in any zone.
std::vector<LineUnit> MakeLineUnits();

// Writes FOLDER/YYYY-MM-DD.csv, a file per day of the units' ends.
void WriteLineFolder(const std::filesystem::path& folder, const std::vector<LineUnit>& units);

// Brings the database at connection up to date and adds the units; "" or
// what failed.
std::string InsertLineUnits(const std::string& connection, const std::vector<LineUnit>& units);

}  // namespace kx::test

// Day files of a made-up line, in the station's own format, for the report's
// browser test and its benchmark: benches running units through a shift,
// some failing and coming back, and on request the damage a real folder
// collects (cut lines, hand edits, another column order, a later version's
// columns, an empty file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kx::test {

struct LineShape {
    int benches = 3;
    int days = 2;
    std::string first_day = "2026-12-12";
    int units_per_bench_day = 40;
    std::uint32_t seed = 1;
    bool damage = false;
};

struct GeneratedLine {
    std::uint64_t rows = 0;      // good rows written
    std::uint64_t bad_rows = 0;  // rows the report must skip
    std::uint64_t files = 0;
};

// Writes FOLDER/YYYY-MM-DD.csv (all benches in one shared file per day) and,
// with damage, FOLDER/bench-late/ (another column order and extra columns).
GeneratedLine WriteLine(const std::filesystem::path& folder, const LineShape& shape);

}  // namespace kx::test

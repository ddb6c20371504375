// report_records_gen: writes the day files of a made-up line, for trying
// kx-station-report without a line (docs/report.md's picture is made from them).
//
//   report_records_gen FOLDER [BENCHES DAYS FIRST_DAY UNITS [damage]]
//   default: 3 benches, 1 day from 2026-12-13, 120 units per bench and day
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/report/record_generator.h"

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 6 && argc != 7) {
        std::fprintf(stderr,
                     "usage: report_records_gen FOLDER [BENCHES DAYS FIRST_DAY UNITS [damage]]\n");
        return 2;
    }
    kx::test::LineShape shape;
    shape.benches = 3;
    shape.days = 1;
    shape.first_day = "2026-12-13";
    shape.units_per_bench_day = 120;
    if (argc >= 6) {
        shape.benches = std::atoi(argv[2]);
        shape.days = std::atoi(argv[3]);
        shape.first_day = argv[4];
        shape.units_per_bench_day = std::atoi(argv[5]);
    }
    shape.damage = argc == 7 && std::string(argv[6]) == "damage";
    try {
        const kx::test::GeneratedLine line = kx::test::WriteLine(argv[1], shape);
        std::printf("%llu rows, %llu bad rows, %llu files\n",
                    static_cast<unsigned long long>(line.rows),
                    static_cast<unsigned long long>(line.bad_rows),
                    static_cast<unsigned long long>(line.files));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "report_records_gen: %s\n", error.what());
        return 1;
    }
    return 0;
}

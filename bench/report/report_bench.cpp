// kx_report_bench: how long kx-station-report takes over a year of a line,
// and how much memory it holds.
//
// Writes the day files of a made-up line (by default 10 benches, 365 days,
// 822 units per bench and day: about 3 million rows in one shared folder),
// then runs kx-station-report over the whole year and reports its wall time,
// its CPU time and its peak resident memory, and the same for the counting
// alone (the records folder read into the tally in this process, no page).
//
//   kx_report_bench [BENCHES DAYS UNITS [FOLDER]]   FOLDER is kept when given
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/report/timed_program.h"
#include "report/folder_source.h"
#include "report/tally.h"
#include "tests/report/record_generator.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kx::bench::Clock;
using kx::bench::CpuSeconds;
using kx::bench::Run;
using kx::bench::Seconds;

}  // namespace

int main(int argc, char* argv[]) {
    kx::test::LineShape shape;
    shape.benches = 10;
    shape.days = 365;
    shape.units_per_bench_day = 822;
    shape.first_day = "2026-01-01";
    if (argc >= 4) {
        shape.benches = std::atoi(argv[1]);
        shape.days = std::atoi(argv[2]);
        shape.units_per_bench_day = std::atoi(argv[3]);
    }
    std::unique_ptr<kx::test::TempDir> temp;
    fs::path folder;
    if (argc >= 5) {
        folder = argv[4];
    } else {
        temp = std::make_unique<kx::test::TempDir>("kx-report-bench");
        folder = temp->path() / "records";
    }
    const auto generating = Clock::now();
    const kx::test::GeneratedLine line = kx::test::WriteLine(folder, shape);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    std::printf("report_rows %llu\nreport_files %llu\nreport_mib %.1f\nreport_generate_s %.1f\n",
                static_cast<unsigned long long>(line.rows),
                static_cast<unsigned long long>(line.files), static_cast<double>(bytes) / (1 << 20),
                Seconds(Clock::now() - generating));

    const std::string last =
        kx::report::DayText(*kx::report::ParseDay(shape.first_day) + shape.days - 1);
    const fs::path page = folder.parent_path() / "year.html";
    rusage usage{};
    const auto running = Clock::now();
    const int status = Run({KX_REPORT_PROGRAM, "--records-dir", folder.string(), "--from",
                            shape.first_day, "--to", last, "-o", page.string()},
                           usage);
    std::printf(
        "report_program_exit %d\nreport_program_wall_s %.2f\nreport_program_cpu_s %.2f\n"
        "report_program_peak_rss_mib %.1f\nreport_page_kib %.0f\n",
        status, Seconds(Clock::now() - running), CpuSeconds(usage),
        static_cast<double>(usage.ru_maxrss) / 1024,
        fs::exists(page) ? fs::file_size(page) / 1024.0 : 0.0);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto counting = Clock::now();
    kx::report::Tally tally;
    kx::report::RecordsFolder source(folder);
    source.Read({*kx::report::ParseDay(shape.first_day), *kx::report::ParseDay(last), {}}, tally);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf(
        "report_count_wall_s %.2f\nreport_count_cpu_s %.2f\nreport_count_rows %llu\n"
        "report_count_rows_per_s %.0f\nreport_count_units %llu\n",
        Seconds(Clock::now() - counting), CpuSeconds(after) - CpuSeconds(before),
        static_cast<unsigned long long>(tally.rows()),
        static_cast<double>(tally.rows()) / Seconds(Clock::now() - counting),
        static_cast<unsigned long long>(tally.units()));
    return status == 0 ? 0 : 1;
}

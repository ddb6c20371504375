// kx-station-report's memory against what a careless or hostile bench can
// put in the records: the program's peak resident memory (from wait4) over a
// fixture and over ten times as much of it must stay close, and so must its
// page, so that a change back to holding every row, a whole line, or a chart
// per bench fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/report/program_peak.h"
#include "tests/support/temp_dir.h"

namespace kx::report {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader =
    "start,end,host,port,wan_mac,serial_number,outcome,ended_by,"
    "run_time,errors\r\n";

// Writes a unit's row of 2026-12-13 on bench, its serial number made from
// n, its error list errors and more, straight to out: the test itself stays
// small (see RunForPeak).
void Row(std::ostream& out, std::string_view bench, std::size_t n, std::string_view outcome,
         std::string_view errors, std::string_view more = {}) {
    char clock[80];
    std::snprintf(clock, sizeof clock,
                  "2026-12-13T%02zu:%02zu:00+08:00,2026-12-13T%02zu:%02zu:47+08:00,",
                  8 + n / 60 % 12, n % 60, 8 + n / 60 % 12, n % 60);
    out << clock << bench << ",ttyUSB0,,KX818V2SN" << n << ',' << outcome << ",verdict,0:00:47,"
        << errors << more << "\r\n";
}

// Writes the day file of a fixture at scale 1 or 10.
using Fixture = std::function<void(std::ofstream& out, std::size_t scale)>;

// Every row from a bench of its own.
void ManyBenches(std::ofstream& out, std::size_t scale) {
    char bench[32];
    for (std::size_t i = 0; i < 100 * scale; ++i) {
        std::snprintf(bench, sizeof bench, "bench-%zu", i);
        Row(out, bench, i, "PASS", "");
    }
}

// Failed units with long error lists, each its own.
void LongErrors(std::ofstream& out, std::size_t scale) {
    static const std::string kErrors(8 * 1024, 'e');
    char first[32];
    for (std::size_t i = 0; i < 1000 * scale; ++i) {
        std::snprintf(first, sizeof first, "E%zu", i);
        Row(out, "bench-01", i, "FAIL", first, kErrors);
    }
}

// One row that never ends: a stuck writer's, or anyone's.
void EndlessLine(std::ofstream& out, std::size_t scale) {
    static const std::string kChunk(std::size_t{1} << 20, 'x');
    Row(out, "bench-01", 1, "PASS", "");
    out << "2026-12-13T11:00:00+08:00,2026-12-13T11:00:47+08:00,bench-01,ttyUSB0,,SN,FAIL,"
           "verdict,0:00:47,";
    for (std::size_t i = 0; i < 8 * scale; ++i) out << kChunk;
}

struct Ran {
    int exit_code = -1;
    double peak_mib = 0;
    double page_mib = 0;
};

// Runs the report over folder's day; its exit status, peak memory and page.
Ran Report(const fs::path& folder, const fs::path& page) {
    const test::PeakRun run = test::RunForPeak({KX_REPORT_PROGRAM, "--records-dir", folder.string(),
                                                "--from", "2026-12-13", "-o", page.string()},
                                               {"LC_ALL=C.UTF-8"});
    std::error_code unknown;
    return {run.exit_code, run.peak_mib,
            static_cast<double>(fs::file_size(page, unknown)) / (1 << 20)};
}

TEST(ReportMemoryTest, TenTimesTheInputTakesAboutTheSameMemoryAndPage) {
    const test::TempDir dir("kx-report-memory");
    const struct {
        const char* name;
        Fixture write;
    } cases[] = {
        {"many benches", ManyBenches},
        {"long error lists", LongErrors},
        {"a line without an end", EndlessLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ran at[2];
        for (const std::size_t scale : {1, 10}) {
            const fs::path folder =
                dir.path() / (std::string(c.name) + "-" + std::to_string(scale));
            fs::create_directories(folder);
            {
                std::ofstream out(folder / "2026-12-13.csv", std::ios::binary);
                out << kHeader;
                c.write(out, scale);
            }
            Ran& ran = at[scale == 1 ? 0 : 1];
            ran = Report(folder, folder.string() + ".html");
            fs::remove_all(folder);
            ASSERT_EQ(ran.exit_code, 0);
        }
        std::printf("%s: peak %.1f MiB at 1x, %.1f MiB at 10x; page %.2f MiB, %.2f MiB\n", c.name,
                    at[0].peak_mib, at[1].peak_mib, at[0].page_mib, at[1].page_mib);
        // Ten times the input: not ten times the memory nor the page.
        EXPECT_LT(at[1].peak_mib, at[0].peak_mib + 24);
        EXPECT_LT(at[1].page_mib, at[0].page_mib + 1);
    }
}

}  // namespace
}  // namespace kx::report

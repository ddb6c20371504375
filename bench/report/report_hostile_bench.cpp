// kx_report_hostile_bench: what kx-station-report costs over the records a
// careless or hostile bench can leave, small on disk: a day file with 1,000
// bench names, one row each, and a day file whose last line runs 300 MiB
// without an end. For each, the program's wall time, CPU time, peak resident
// memory (wait4) and the size of its page.
//
//   kx_report_hostile_bench [BENCHES [MIB]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/report/timed_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kx::bench::Clock;
using kx::bench::CpuSeconds;
using kx::bench::Seconds;

constexpr const char* kHeader =
    "start,end,host,port,wan_mac,serial_number,outcome,ended_by,run_time,errors\r\n";

std::string Row(int n, const std::string& bench) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "2026-12-13T10:%02d:00+08:00,2026-12-13T10:%02d:47+08:00,%s,ttyUSB0,"
                  "00:11:22:33:%02X:%02X,KX818V2SN%06d,PASS,verdict,0:00:47,\r\n",
                  n % 60, n % 60, bench.c_str(), n / 256 % 256, n % 256, n);
    return text;
}

void Measure(const char* name, const fs::path& folder) {
    const fs::path page = folder.parent_path() / (std::string(name) + ".html");
    rusage usage{};
    const auto start = Clock::now();
    const int status = kx::bench::Run({KX_REPORT_PROGRAM, "--records-dir", folder.string(),
                                       "--from", "2026-12-13", "-o", page.string()},
                                      usage);
    std::error_code unknown;
    std::printf(
        "%s_input_kib %.0f\n%s_exit %d\n%s_wall_s %.2f\n%s_cpu_s %.2f\n"
        "%s_peak_rss_mib %.1f\n%s_page_kib %.0f\n",
        name, static_cast<double>(fs::file_size(folder / "2026-12-13.csv")) / 1024, name, status,
        name, Seconds(Clock::now() - start), name, CpuSeconds(usage), name,
        static_cast<double>(usage.ru_maxrss) / 1024, name,
        static_cast<double>(fs::file_size(page, unknown)) / 1024);
}

}  // namespace

int main(int argc, char* argv[]) {
    const int benches = argc >= 2 ? std::atoi(argv[1]) : 1000;
    const int mib = argc >= 3 ? std::atoi(argv[2]) : 300;
    const kx::test::TempDir temp("kx-report-hostile");

    const fs::path many = temp.path() / "many-benches";
    fs::create_directories(many);
    {
        std::ofstream out(many / "2026-12-13.csv", std::ios::binary);
        out << kHeader;
        for (int i = 0; i < benches; ++i) out << Row(i, "bench-" + std::to_string(i));
    }
    Measure("many_benches", many);

    const fs::path endless = temp.path() / "endless-line";
    fs::create_directories(endless);
    {
        std::ofstream out(endless / "2026-12-13.csv", std::ios::binary);
        out << kHeader << Row(0, "bench-01");
        out << "2026-12-13T11:00:00+08:00,2026-12-13T11:00:47+08:00,bench-01,ttyUSB0,,SN,FAIL,"
               "verdict,0:00:47,";
        const std::string chunk(std::size_t{1} << 20, 'x');
        for (int i = 0; i < mib; ++i) out << chunk;
    }
    Measure("endless_line", endless);
    return 0;
}

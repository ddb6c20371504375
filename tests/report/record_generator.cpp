#include "tests/report/record_generator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "records/csv.h"
#include "records/unit_record.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

const char* const kErrors[] = {
    "TFTP transfer timed out (zxrouter.img)", "MAC address write not confirmed",
    "Serial number read back differs\nexpected KX818V2SN...", "No reply to the boot prompt"};

struct Unit {
    int end_second;  // of the day
    std::vector<std::string> fields;
};

std::string Clock(const std::string& day, int second) {
    char text[40];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d+08:00", day.c_str(), second / 3600,
                  second / 60 % 60, second % 60);
    return text;
}

std::string DayName(const std::string& first_day, int offset) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (std::sscanf(first_day.c_str(), "%d-%u-%u", &year, &month, &day) != 3) {
        throw std::invalid_argument("first day: " + first_day);
    }
    const std::chrono::sys_days date =
        std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} /
                              std::chrono::day{day}} +
        std::chrono::days{offset};
    const std::chrono::year_month_day ymd{date};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// One bench's units of a day, retests of failed units included.
void BenchDay(const std::string& day, int bench, int day_index, const LineShape& shape,
              std::mt19937& random, std::uint64_t& counter, std::vector<Unit>& units) {
    std::normal_distribution<double> run_time(47.0, 4.0);
    std::uniform_int_distribution<int> percent(0, 99);
    const int spacing = 12 * 3600 / std::max(shape.units_per_bench_day, 1);
    int clock = 8 * 3600 + bench * 7;
    char host[32];
    std::snprintf(host, sizeof host, "bench-%02d", bench + 1);
    bool previous_failed = false;
    for (int i = 0; i < shape.units_per_bench_day; ++i) {
        const int roll = percent(random);
        // Most units that did not pass come back at once, and pass.
        const bool retest = previous_failed && roll < 80;
        const long long serial = (day_index * 100LL + bench) * 100000 + (retest ? i - 1 : i);
        const std::uint64_t mac_number = retest ? counter - 1 : counter++;
        const char* outcome = roll < 95 || retest ? "PASS" : roll < 98 ? "FAIL" : "incomplete";
        previous_failed = !retest && roll >= 95;
        const int seconds = std::max(20, static_cast<int>(run_time(random))) +
                            (std::string(outcome) == "FAIL" ? 30 : 0);
        const int start = clock;
        const int end = std::min(start + seconds, 86399);
        clock += std::max(spacing, seconds + 5);
        char serial_text[32];
        char mac[32];
        std::snprintf(serial_text, sizeof serial_text, "KX818V2SN%010lld", serial);
        std::snprintf(mac, sizeof mac, "00:A0:%02X:%02X:%02X:%02X",
                      static_cast<unsigned>(mac_number >> 24 & 0xFF),
                      static_cast<unsigned>(mac_number >> 16 & 0xFF),
                      static_cast<unsigned>(mac_number >> 8 & 0xFF),
                      static_cast<unsigned>(mac_number & 0xFF));
        const bool incomplete = std::string(outcome) == "incomplete";
        const std::string errors = std::string(outcome) == "FAIL" ? kErrors[roll % 4] : "";
        units.push_back({end,
                         {Clock(day, start), Clock(day, end), host, "/dev/ttyUSB0", "KX-R818 V2",
                          mac, serial_text, outcome, incomplete ? "reset" : "verdict",
                          records::RunTimeText(std::chrono::seconds(end - start)), errors,
                          day + "/" + serial_text + ".log", "48211", ""}});
    }
}

// What a real folder collects over time; each line is one the report skips.
std::uint64_t Damage(std::ofstream& out, const std::string& day) {
    const std::string good_start = Clock(day, 9 * 3600);
    out << records::CsvLine({good_start, Clock(day, 9 * 3600 + 40), "bench-01", "/dev/ttyUSB0",
                             "KX-R818 V2", "00:A0:C9:00:00:01", "KX818V2SNCUT", "FAIL", "verdict",
                             "0:00:40", "cut"})
               .substr(0, 60)
        << "\r\n";  // a crash: the line is cut, the next one starts afresh
    out << records::CsvLine({good_start, "yesterday", "bench-01", "", "", "", "SNX", "PASS"});
    out << records::CsvLine({good_start, Clock(day, 9 * 3600 + 5), "bench-01", "", "", "", "SNY",
                             "OK?", "verdict", "0:00:05", "", "", "", ""});
    out << "2026-xx-xx,hand edited\r\n";
    return 4;
}

}  // namespace

GeneratedLine WriteLine(const fs::path& folder, const LineShape& shape) {
    fs::create_directories(folder);
    std::mt19937 random(shape.seed);
    GeneratedLine made;
    std::uint64_t counter = 0;
    std::vector<Unit> units;
    for (int d = 0; d < shape.days; ++d) {
        const std::string day = DayName(shape.first_day, d);
        units.clear();
        for (int bench = 0; bench < shape.benches; ++bench)
            BenchDay(day, bench, d, shape, random, counter, units);
        std::stable_sort(units.begin(), units.end(),
                         [](const Unit& a, const Unit& b) { return a.end_second < b.end_second; });
        std::ofstream out(folder / (day + ".csv"), std::ios::binary);
        out << records::CsvLine(records::RecordColumns());
        for (const Unit& unit : units) out << records::CsvLine(unit.fields);
        made.rows += units.size();
        if (shape.damage) made.bad_rows += Damage(out, day);
        ++made.files;
        if (!out) throw std::runtime_error("cannot write " + (folder / (day + ".csv")).string());
    }
    if (shape.damage) {
        // A bench of a later version: its own column order, a column added at the end.
        const std::string day = DayName(shape.first_day, 0);
        fs::create_directories(folder / "bench-late");
        std::ofstream out(folder / "bench-late" / (day + ".csv"), std::ios::binary);
        out << "host,outcome,start,end,serial_number,wan_mac,run_time,ended_by,errors,unit_id\r\n";
        for (int i = 0; i < 12; ++i) {
            out << records::CsvLine(
                {"bench-late", i % 4 == 0 ? "FAIL" : "PASS", Clock(day, 13 * 3600 + i * 300),
                 Clock(day, 13 * 3600 + i * 300 + 52), "KX818V2SNLATE" + std::to_string(i),
                 "00:A0:C9:FF:00:" + std::to_string(10 + i), "0:00:52", "verdict",
                 i % 4 == 0 ? "TFTP transfer timed out (firmware.img)" : "",
                 std::to_string(900 + i), "a field from the future"});
        }
        made.rows += 12;
        made.files += 2;
        std::ofstream(folder / "bench-late" / (DayName(shape.first_day, 1) + ".csv"));  // empty
    }
    return made;
}

}  // namespace kx::test

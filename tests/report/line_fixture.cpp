#include "tests/report/line_fixture.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>

#include "linedb/line_database.h"
#include "linedb/line_row.h"
#include "records/csv.h"
#include "records/record_names.h"
#include "records/unit_id.h"

namespace kx::test {
namespace {

using namespace std::chrono;
using records::EndedBy;
using records::Outcome;

// The instant the local clock shows day (days after 2026-12-11) at second
// of the day, plus ms.
records::WallTime Local(int day, int second, int ms) {
    std::tm fields{};
    fields.tm_year = 2026 - 1900;
    fields.tm_mon = 11;
    fields.tm_mday = 11 + day;
    fields.tm_hour = second / 3600;
    fields.tm_min = second / 60 % 60;
    fields.tm_sec = second % 60;
    fields.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&fields)) + milliseconds(ms);
}

LineUnit Unit(const std::string& bench, records::WallTime start, long long run_ms,
              const std::string& serial, const std::string& mac, Outcome outcome) {
    LineUnit unit{bench, {}};
    records::UnitRecord& record = unit.record;
    record.unit = 1;
    record.id = records::NewUnitId();
    record.start = start;
    record.end = start + milliseconds(run_ms + 1200);
    record.run_time = milliseconds(run_ms);
    record.port = "/dev/ttyUSB0";
    record.model = "KX-R818 V2";
    record.serial_number = serial;
    record.wan_mac = mac;
    record.outcome = outcome;
    record.console = {"U-Boot 1.1.3\r\n"};
    record.console_bytes = 14;
    if (outcome == Outcome::kFail) {
        record.errors = "MAC address write not confirmed\nread back 00:00:00:00:00:00";
    }
    return unit;
}

}  // namespace

std::vector<LineUnit> MakeLineUnits() {
    std::vector<LineUnit> units;
    int serial = 0;
    // Days 1 to 3 (2026-12-12 to 14), three benches, eight units each.
    for (int day = 1; day <= 3; ++day) {
        for (int bench = 1; bench <= 3; ++bench) {
            for (int i = 0; i < 8; ++i) {
                const int second = 8 * 3600 + bench * 420 + i * 2400 + day * 60;
                // Run times around the rounding of a half second.
                const long long run_ms = 40000 + i * 3700 + (i % 2 == 0 ? 499 : 500);
                const Outcome outcome = i == 3 ? Outcome::kFail : Outcome::kPass;
                char serial_text[32];
                char mac[32];
                std::snprintf(serial_text, sizeof serial_text, "KX818V2SN%06d", ++serial);
                std::snprintf(mac, sizeof mac, "00:A0:C9:00:%02X:%02X", serial / 256, serial % 256);
                units.push_back(Unit("bench-0" + std::to_string(bench),
                                     Local(day, second, bench * 111), run_ms, serial_text, mac,
                                     outcome));
                // bench-03 is a bench of two fixtures.
                if (bench == 3) units.back().record.fixture = i % 2 == 0 ? "left" : "right";
            }
        }
    }
    // An incomplete unit: reset before it printed anything.
    LineUnit reset = Unit("bench-02", Local(2, 15 * 3600, 250), 0, "KX818V2SN900001",
                          "00:A0:C9:00:90:01", Outcome::kIncomplete);
    reset.record.run_time.reset();
    reset.record.ended_by = EndedBy::kReset;
    units.push_back(reset);
    // The FAIL of bench-01 on day 2 comes back on bench-03 and passes; a
    // serial number passed on two benches.
    const LineUnit& failed = units[8 * 3 + 3];
    units.push_back(Unit("bench-03", Local(2, 16 * 3600, 0), 51000, failed.record.serial_number,
                         failed.record.wan_mac, Outcome::kPass));
    units.push_back(Unit("bench-02", Local(3, 17 * 3600, 0), 52000, "KX818V2SN000030",
                         "00:A0:C9:00:80:30", Outcome::kPass));
    // Units judged without an accepted scan (nobody scanned them): one
    // programmed with the identity of bench-01's first PASS of day 2, which
    // the entry fields still held, and one with an identity of its own.
    const LineUnit& passed = units[8 * 3];
    LineUnit unscanned = Unit("bench-01", Local(2, 18 * 3600, 0), 50500,
                              passed.record.serial_number, passed.record.wan_mac, Outcome::kPass);
    unscanned.record.unit = 0;
    units.push_back(unscanned);
    unscanned = Unit("bench-02", Local(2, 18 * 3600, 0), 50500, "KX818V2SN900005",
                     "00:A0:C9:00:90:05", Outcome::kPass);
    unscanned.record.unit = 0;
    units.push_back(unscanned);
    // Across midnight: starts on day 1, ends on day 2.
    units.push_back(Unit("bench-02", Local(1, 86400 - 20, 300), 50000, "KX818V2SN900002",
                         "00:A0:C9:00:90:02", Outcome::kPass));
    // Before and after the three days.
    units.push_back(Unit("bench-01", Local(0, 23 * 3600, 0), 45000, "KX818V2SN900003",
                         "00:A0:C9:00:90:03", Outcome::kPass));
    units.push_back(Unit("bench-03", Local(4, 3600, 0), 45000, "KX818V2SN900004",
                         "00:A0:C9:00:90:04", Outcome::kFail));
    return units;
}

void WriteLineFolder(const std::filesystem::path& folder, const std::vector<LineUnit>& units) {
    std::vector<const LineUnit*> sorted;
    for (const LineUnit& unit : units) sorted.push_back(&unit);
    std::stable_sort(sorted.begin(), sorted.end(), [](const LineUnit* a, const LineUnit* b) {
        return a->record.end < b->record.end;
    });
    std::filesystem::create_directories(folder);
    std::map<std::string, std::ofstream> files;
    for (const LineUnit* unit : sorted) {
        const std::string day = records::LocalDay(unit->record.end);
        auto [file, added] = files.try_emplace(day);
        if (added) {
            file->second.open(folder / (day + ".csv"), std::ios::binary);
            file->second << records::CsvLine(records::RecordColumns());
        }
        file->second << records::CsvLine(records::RecordFields(
            unit->record, unit->bench, day + "/" + unit->record.serial_number + ".log", ""));
        if (!file->second) throw std::runtime_error("cannot write " + day + ".csv");
    }
}

std::string InsertLineUnits(const std::string& connection, const std::vector<LineUnit>& units) {
    linedb::LineDatabase database(connection);
    std::string error;
    int applied = 0;
    if (!database.Connect(&error) || !database.Migrate(&applied, &error)) return error;
    std::vector<linedb::LineRow> rows;
    for (const LineUnit& unit : units) {
        rows.push_back(linedb::MakeLineRow(unit.record, unit.bench, nullptr));
    }
    std::vector<std::string> refused;
    if (!database.Insert(rows, &refused, &error)) return error;
    return {};
}

}  // namespace kx::test

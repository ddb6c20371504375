// The records folder as the report reads it: one bench's folder, a shared
// folder, a folder per bench, and the damage a folder can hold. Every bad row
// is skipped with its place and reason; nothing stops the reading.
#include "report/folder_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/csv.h"
#include "records/unit_record.h"
#include "tests/support/temp_dir.h"

namespace kx::report {
namespace {

namespace fs = std::filesystem;

struct Recorder : RowSink {
    std::vector<std::string> opened;
    std::vector<UnitRow> rows;
    std::vector<Skipped> skipped;
    void Opened(const std::string& where) override { opened.push_back(where); }
    void Take(const UnitRow& row) override { rows.push_back(row); }
    void Skip(const Skipped& skip) override { skipped.push_back(skip); }
};

// The station's own header and a row in its column order.
std::string Header() {
    return records::CsvLine(records::RecordColumns());
}
std::string Row(const std::string& end, const std::string& host, const std::string& serial,
                const std::string& outcome, const std::string& run_time = "0:00:45",
                const std::string& errors = "") {
    return records::CsvLine({"2026-12-13T10:00:00+08:00", end, host, "/dev/ttyUSB0", "KX-R818 V2",
                             "00:11:22:AA:BB:CC", serial, outcome,
                             outcome == "incomplete" ? "reset" : "verdict", run_time, errors,
                             "2026-12-13/x.log", "1234", ""});
}

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

Query Days(const char* first, const char* last) {
    return Query{*ParseDay(first), *ParseDay(last), {}};
}

const std::string kEnd = "2026-12-13T10:00:45+08:00";

TEST(FolderSourceTest, ReadsASharedFolderAndFoldersPerBench) {
    test::TempDir dir("kx-report");
    const fs::path records = dir.path() / "records";
    Write(records / "2026-12-13.csv",
          Header() + Row(kEnd, "bench-1", "SN1", "PASS") + Row(kEnd, "bench-2", "SN2", "FAIL"));
    Write(records / "2026-12-14.csv",
          Header() + Row("2026-12-14T08:00:00+08:00", "bench-1", "SN3", "PASS"));
    Write(records / "2026-12-12.csv",
          Header() + Row("2026-12-12T08:00:00+08:00", "bench-1", "SN0", "PASS"));
    // A folder of another bench's records, and a day's log folder that holds no records.
    Write(records / "bench-9" / "2026-12-13.csv",
          "start,end,outcome\r\n" +
              std::string("2026-12-13T11:00:00+08:00,2026-12-13T11:00:50+08:00,PASS\r\n"));
    Write(records / "2026-12-13" / "2026-12-13.csv", Header() + Row(kEnd, "x", "LOG", "PASS"));

    RecordsFolder folder(records);
    Recorder sink;
    folder.Read(Days("2026-12-13", "2026-12-14"), sink);
    EXPECT_EQ(sink.opened, (std::vector<std::string>{"2026-12-13.csv", "bench-9/2026-12-13.csv",
                                                     "2026-12-14.csv"}));
    ASSERT_EQ(sink.rows.size(), 4u);
    EXPECT_EQ(sink.rows[0].bench, "bench-1");
    EXPECT_EQ(sink.rows[1].bench, "bench-2");
    EXPECT_EQ(sink.rows[1].outcome, Outcome::kFail);
    EXPECT_EQ(sink.rows[2].bench, "bench-9");  // no host column: the folder's name
    EXPECT_EQ(sink.rows[3].serial_number, "SN3");
    EXPECT_TRUE(sink.skipped.empty());

    Recorder narrowed;
    Query bench_two = Days("2026-12-13", "2026-12-14");
    bench_two.benches = {"bench-2"};
    folder.Read(bench_two, narrowed);
    ASSERT_EQ(narrowed.rows.size(), 1u);
    EXPECT_EQ(narrowed.rows[0].serial_number, "SN2");
}

// identity_accepted "no" marks a unit judged without an accepted scan; a row
// without the column (an older day file, a row that lacks the field) does
// not, and is not cut short for it.
TEST(FolderSourceTest, ReadsWhetherTheIdentityWasAccepted) {
    test::TempDir dir("kx-report");
    const fs::path records = dir.path() / "records";
    const std::string row = Row(kEnd, "bench-1", "SN1", "PASS");
    const std::string line = row.substr(0, row.size() - 2);  // without CR LF
    Write(records / "2026-12-13.csv",
          Header() + line + ",yes\r\n" + line + ",no\r\n" + line + ",\r\n" + row);
    Write(records / "bench-old" / "2026-12-13.csv",
          "start,end,outcome,serial_number\r\n2026-12-13T11:00:00+08:00,"
          "2026-12-13T11:00:50+08:00,PASS,SN1\r\n");
    Recorder sink;
    RecordsFolder(records).Read(Days("2026-12-13", "2026-12-13"), sink);
    EXPECT_TRUE(sink.skipped.empty());
    std::vector<bool> not_accepted;
    for (const UnitRow& unit : sink.rows) not_accepted.push_back(unit.identity_not_accepted);
    EXPECT_EQ(not_accepted, (std::vector<bool>{false, true, false, false, false}));
}

// The fixture column of day files of every version: 16 columns name it, 15
// and 14 name none; rows of a bench of fixtures appended under the 15
// columns' header of the same day (the station upgraded that day) keep it.
TEST(FolderSourceTest, ReadsTheFixtureOfDayFilesOfEveryVersion) {
    test::TempDir dir("kx-report");
    const fs::path records = dir.path() / "records";
    const std::string row14 = Row(kEnd, "bench-1", "SN14", "PASS");
    const std::string cut = row14.substr(0, row14.size() - 2);  // without CR LF
    std::vector<std::string> header = records::RecordColumns();
    const auto header_of = [&](std::size_t columns) {
        return records::CsvLine(std::vector<std::string>(header.begin(), header.begin() + columns));
    };
    const struct {
        const char* folder;
        std::string text;
        std::vector<std::string> fixtures;
    } cases[] = {
        {"v16", Header() + cut + ",yes,left\r\n" + cut + ",no,\r\n", {"left", ""}},
        {"v15", header_of(15) + cut + ",yes\r\n" + cut + ",yes,right\r\n", {"", "right"}},
        {"v14", header_of(14) + row14, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Write(records / c.folder / "2026-12-13.csv", c.text);
        Recorder sink;
        RecordsFolder(records / c.folder).Read(Days("2026-12-13", "2026-12-13"), sink);
        EXPECT_TRUE(sink.skipped.empty());
        std::vector<std::string> fixtures;
        for (const UnitRow& unit : sink.rows) fixtures.push_back(unit.fixture);
        EXPECT_EQ(fixtures, c.fixtures);
    }
}

TEST(FolderSourceTest, SkipsEachBadRowWithItsPlaceAndReason) {
    test::TempDir dir("kx-report");
    const fs::path records = dir.path() / "records";
    const std::string good = Row(kEnd, "b", "SN1", "PASS");
    std::string cut = Row(kEnd, "b", "SN2", "FAIL", "0:00:30", "TFTP timeout");
    cut.resize(cut.find("0:00:30") + 2);  // a crash in the run time field
    Write(records / "2026-12-13.csv",
          Header() + good + cut + "\r\n" +                            // lines 2, 3
              Row("13/12/2026 10:00", "b", "SN3", "PASS") +           // 4: bad end
              Row(kEnd, "b", "SN4", "pass") +                         // 5: bad outcome
              Row(kEnd, "b", "SN5", "FAIL", "ninety") +               // 6: bad run time
              Row("2026-12-20T10:00:00+08:00", "b", "SN6", "PASS") +  // 7: other day
              Header() +                                              // 8: joined file
              Row(kEnd, "b", "SN7", "FAIL", "0:01:00", "-bad =formula\nsecond line"));  // 9, 10
    // Another column order, a column from a later version, extra fields on a row.
    Write(records / "other" / "2026-12-13.csv",
          "outcome,serial_number,end,unit_id,start,host,errors\r\n"
          "PASS,SN8,2026-12-13T12:00:00+08:00,77,2026-12-13T11:59:00+08:00,c,,more,fields\r\n");
    Write(records / "broken" / "2026-12-13.csv", "when,serial_number,outcome\r\nx,y,PASS\r\n");
    Write(records / "empty" / "2026-12-13.csv", "");

    Recorder sink;
    RecordsFolder(records).Read(Days("2026-12-13", "2026-12-13"), sink);
    ASSERT_EQ(sink.rows.size(), 3u);
    EXPECT_EQ(sink.rows[0].serial_number, "SN1");
    EXPECT_EQ(sink.rows[1].errors, "-bad =formula\nsecond line");
    EXPECT_EQ(sink.rows[2].serial_number, "SN8");
    EXPECT_EQ(sink.rows[2].bench, "c");
    EXPECT_EQ(sink.rows[2].start.Hour(), 11);

    const std::vector<std::tuple<std::string, SkipReason, std::string>> expected = {
        {"2026-12-13.csv:3", SkipReason::kCutShort, "10 / 11"},
        {"2026-12-13.csv:4", SkipReason::kBadEnd, "13/12/2026 10:00"},
        {"2026-12-13.csv:5", SkipReason::kBadOutcome, "pass"},
        {"2026-12-13.csv:6", SkipReason::kBadRunTime, "ninety"},
        {"2026-12-13.csv:7", SkipReason::kOutsideDays, "2026-12-20"},
        {"broken/2026-12-13.csv:1", SkipReason::kMissingColumn, "start"},
    };
    ASSERT_EQ(sink.skipped.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.skipped[i].where, std::get<0>(expected[i]));
        EXPECT_EQ(sink.skipped[i].reason, std::get<1>(expected[i]));
        EXPECT_EQ(sink.skipped[i].detail, std::get<2>(expected[i]));
    }
}

TEST(FolderSourceTest, AnEmptyFolderReadsAsNothingAndAMissingOneThrows) {
    test::TempDir dir("kx-report");
    Recorder sink;
    RecordsFolder(dir.path()).Read(Days("2026-12-13", "2026-12-13"), sink);
    EXPECT_TRUE(sink.opened.empty());
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_THROW(RecordsFolder(dir.path() / "none").Read(Days("2026-12-13", "2026-12-13"), sink),
                 SourceError);
}

}  // namespace
}  // namespace kx::report

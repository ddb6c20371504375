// The worker on a real folder: what lands on the disk, a file a crash cut
// short, a folder that cannot be written, and identities seen before.
#include "records/record_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "records/csv.h"
#include "tests/support/csv_file.h"
#include "tests/support/temp_dir.h"

namespace kx::records {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::TempDir;

const WallTime kStart = std::chrono::system_clock::from_time_t(1797127872);

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

UnitRecord Record(const std::string& serial, Outcome outcome, std::string console,
                  long long startOffsetMs = 0) {
    UnitRecord record;
    record.unit = 0;
    record.start = kStart + milliseconds(startOffsetMs);
    record.end = record.start + milliseconds(45000);
    record.run_time = milliseconds(44000);
    record.port = "/dev/ttyUSB0";
    record.model = "KX-R818 V2";
    record.wan_mac = "00:A0:C9:1E:6B:2F";
    record.serial_number = serial;
    record.outcome = outcome;
    record.ended_by = outcome == Outcome::kIncomplete ? EndedBy::kReset : EndedBy::kVerdict;
    record.console_bytes = console.size();
    record.console.push_back(std::move(console));
    return record;
}

class RecordWriterTest : public ::testing::Test {
  protected:
    std::unique_ptr<RecordWriter> Start(const fs::path& folder) {
        return std::make_unique<RecordWriter>(
            folder,
            [this](const std::string& line) {
                std::lock_guard lock(mutex_);
                notices_.push_back(line);
            },
            "bench-pc", temp.path() / "data");
    }
    std::vector<std::string> Notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    fs::path DayFile(const fs::path& folder) const {
        return folder / (LocalDay(kStart + milliseconds(45000)) + ".csv");
    }

    TempDir temp{"kx-records-test"};

  private:
    std::mutex mutex_;
    std::vector<std::string> notices_;
};

TEST_F(RecordWriterTest, LogAndLineWrittenInOrder) {
    std::string everyByte;
    for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);
    const fs::path folder = temp.path() / "records";
    {
        auto writer = Start(folder);
        writer->UnitEnded(Record("KX818V2SN0000012345", Outcome::kPass, everyByte));
        writer->UnitEnded(Record("SN,\"2\"\n序", Outcome::kIncomplete, "menu", 1));
        ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));
    }
    const CsvTable table = test::ReadCsvFile(DayFile(folder));
    EXPECT_FALSE(table.unfinished);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0], RecordColumns());
    const auto& first = table.rows[1];
    const auto& second = table.rows[2];
    ASSERT_EQ(first.size(), RecordColumns().size());
    ASSERT_EQ(second.size(), RecordColumns().size());
    EXPECT_EQ(first[0], IsoLocalTime(kStart));
    EXPECT_EQ(first[2], "bench-pc");
    EXPECT_EQ(first[6], "KX818V2SN0000012345");
    EXPECT_EQ(first[7], "PASS");
    EXPECT_EQ(first[8], "verdict");
    EXPECT_EQ(first[9], "0:00:44");
    EXPECT_EQ(first[12], "256");
    EXPECT_EQ(second[6], "SN,\"2\"\n序");
    EXPECT_EQ(second[7], "incomplete");
    EXPECT_EQ(second[8], "reset");

    const std::string day = LocalDay(kStart + milliseconds(45000));
    EXPECT_EQ(first[11], day + "/2026-12-13T02-11-12.000Z_KX818V2SN0000012345.log");
    EXPECT_EQ(second[11], day + "/2026-12-13T02-11-12.001Z_SN__2_____.log");
    EXPECT_EQ(test::ReadFileBytes(folder / first[11]), everyByte);
    EXPECT_EQ(test::ReadFileBytes(folder / second[11]), "menu");
}

TEST_F(RecordWriterTest, SameLogNameGetsANumber) {
    const fs::path folder = temp.path();
    {
        auto writer = Start(folder);
        writer->UnitEnded(Record("SN1", Outcome::kPass, "one"));
        writer->UnitEnded(Record("SN1", Outcome::kPass, "two"));
        ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));
    }
    const CsvTable table = test::ReadCsvFile(DayFile(folder));
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_NE(table.rows[1][11], table.rows[2][11]);
    EXPECT_EQ(test::ReadFileBytes(folder / table.rows[1][11]), "one");
    EXPECT_EQ(test::ReadFileBytes(folder / table.rows[2][11]), "two");
}

TEST_F(RecordWriterTest, UnfinishedLastLineEndedAndEarlierLinesKept) {
    const std::string header = CsvLine(RecordColumns());
    const std::string earlier = "2026-12-13T10:00:00+08:00,x,y\r\n";
    const struct {
        const char* name;
        std::string cut;
    } cases[] = {
        {"cut in a field", "2026-12-13T10:05:00+08:00,bench-pc,/dev/tty"},
        {"cut inside quotes", "2026-12-13T10:05:00+08:00,\"SN,"},
        {"cut after a quoted line break", "2026-12-13T10:05:00+08:00,\"WAN MAC\n"},
        {"cut between CR and LF", "2026-12-13T10:05:00+08:00,x\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / c.name;
        fs::create_directories(folder);
        const std::string before = header + earlier + c.cut;
        WriteText(DayFile(folder), before);
        {
            auto writer = Start(folder);
            writer->UnitEnded(Record("SN1", Outcome::kPass, "log"));
            ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));
        }
        const std::string after = test::ReadFileBytes(DayFile(folder));
        ASSERT_EQ(after.compare(0, before.size(), before), 0) << "earlier bytes changed";
        const CsvTable table = ParseCsv(after);
        EXPECT_FALSE(table.unfinished);
        ASSERT_EQ(table.rows.size(), 4u);
        EXPECT_EQ(table.rows[1], (std::vector<std::string>{"2026-12-13T10:00:00+08:00", "x", "y"}));
        ASSERT_EQ(table.rows[3].size(), RecordColumns().size());
        EXPECT_EQ(table.rows[3][6], "SN1");
        EXPECT_TRUE(Notices().empty());
    }
}

TEST_F(RecordWriterTest, UnwritableFolderSaysSoOnceAndRetriesWithTheNextUnit) {
    // A regular file where a folder should be: not writable even for root.
    const fs::path blocker = temp.path() / "share";
    WriteText(blocker, "not a folder");
    const fs::path folder = blocker / "records";
    auto writer = Start(folder);
    writer->UnitEnded(Record("SN1", Outcome::kPass, "first"));
    writer->UnitEnded(Record("SN2", Outcome::kFail, "second", 1));
    ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));
    std::vector<std::string> notices = Notices();
    ASSERT_EQ(notices.size(), 1u) << notices.back();
    EXPECT_EQ(notices[0].rfind("Records not written: " + folder.string(), 0), 0u) << notices[0];

    // The share comes back: the kept records go first, then the new one.
    fs::remove(blocker);
    writer->UnitEnded(Record("SN3", Outcome::kPass, "third", 2));
    ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));
    notices = Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "Records written again");
    const CsvTable table = test::ReadCsvFile(DayFile(folder));
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[1][6], "SN1");
    EXPECT_EQ(table.rows[2][6], "SN2");
    EXPECT_EQ(table.rows[3][6], "SN3");
    EXPECT_EQ(test::ReadFileBytes(folder / table.rows[2][11]), "second");
}

TEST_F(RecordWriterTest, RepeatedIdentityIsNoticedAndRecorded) {
    const fs::path folder = temp.path();
    // An earlier day: one unit passed, another failed.
    UnitRecord passed = Record("SN-PASSED", Outcome::kPass, "");
    passed.wan_mac = "00:11:22:AA:BB:CC";
    UnitRecord failed = Record("SN-FAILED", Outcome::kFail, "");
    failed.wan_mac = "00:11:22:AA:BB:DD";
    WriteText(folder / "2026-12-01.csv", CsvLine(RecordColumns()) +
                                             CsvLine(RecordFields(passed, "pc", "", "")) +
                                             CsvLine(RecordFields(failed, "pc", "", "")));

    auto writer = Start(folder);
    // Same serial number as the unit that failed, new address: no warning.
    writer->UnitAccepted(1, "00:11:22:AA:BB:EE", "SN-FAILED");
    // The address of the unit that passed, written in small letters.
    writer->UnitAccepted(2, "00:11:22:aa:bb:cc", "SN-NEW");
    UnitRecord second = Record("SN-NEW", Outcome::kPass, "");
    second.unit = 2;
    writer->UnitEnded(second);
    // A unit passed in this run counts too.
    writer->UnitAccepted(3, "00:11:22:AA:BB:FF", "SN-NEW");
    ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));

    const std::string earlier = "2026-12-01.csv " + IsoLocalTime(kStart);
    const std::vector<std::string> notices = Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], "Repeated WAN MAC 00:11:22:aa:bb:cc: PASS in " + earlier);
    EXPECT_EQ(notices[1], "Repeated serial number SN-NEW: PASS in " + LocalDay(second.end) +
                              ".csv " + IsoLocalTime(second.start));
    const CsvTable table = test::ReadCsvFile(DayFile(folder));
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1][13], "WAN MAC: " + earlier);
    EXPECT_EQ(table.rows[1][7], "PASS");
}

// Day files written before the identity_accepted column was added have one
// column fewer; their passed units still count as earlier records.
TEST_F(RecordWriterTest, RowsWithoutTheIdentityAcceptedColumnStillCount) {
    const fs::path folder = temp.path();
    UnitRecord passed = Record("SN-OLD", Outcome::kPass, "");
    passed.wan_mac = "00:11:22:AA:BB:CC";
    std::vector<std::string> header = RecordColumns();
    std::vector<std::string> row = RecordFields(passed, "pc", "", "");
    header.resize(kColumnsWithoutFixture);  // the fixture came later still
    row.resize(kColumnsWithoutFixture);
    ASSERT_EQ(header.back(), "identity_accepted");
    header.pop_back();
    row.pop_back();
    ASSERT_EQ(row.size(), kColumnsWithoutIdentityAccepted);
    WriteText(folder / "2026-12-01.csv", CsvLine(header) + CsvLine(row));

    auto writer = Start(folder);
    writer->UnitAccepted(1, "00:11:22:AA:BB:EE", "SN-OLD");
    ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));
    const std::vector<std::string> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "Repeated serial number SN-OLD: PASS in 2026-12-01.csv " + IsoLocalTime(kStart));
}

// Day files of each of the station's versions: 14 columns (before
// identity_accepted), 15 (before fixture) and 16. A PASS in any of them is
// an earlier record of its identity; a row of another width is not a record.
TEST_F(RecordWriterTest, RowsOfEveryVersionsWidthCountAsEarlierRecords) {
    const struct {
        std::size_t columns;
        bool counts;
    } cases[] = {
        {kColumnsWithoutIdentityAccepted, true},
        {kColumnsWithoutFixture, true},
        {kDayColumnCount, true},
        {kColumnsWithoutIdentityAccepted - 1, false},
        {kDayColumnCount + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const TempDir dir{"kx-records-width"};
        UnitRecord passed = Record("SN-W" + std::to_string(c.columns), Outcome::kPass, "");
        passed.fixture = "left";
        std::vector<std::string> header = RecordColumns();
        std::vector<std::string> row = RecordFields(passed, "pc", "", "");
        header.resize(c.columns, "extra");
        row.resize(c.columns, "extra");
        WriteText(dir.path() / "2026-12-01.csv", CsvLine(header) + CsvLine(row));

        std::vector<std::string> notices;
        std::mutex mutex;
        {
            RecordWriter writer(
                dir.path(),
                [&](const std::string& line) {
                    const std::lock_guard lock(mutex);
                    notices.push_back(line);
                },
                "bench-pc", "");
            writer.UnitAccepted(1, "00:11:22:AA:BB:EE", passed.serial_number);
            ASSERT_TRUE(writer.WaitIdle(milliseconds(10000)));
        }
        const std::lock_guard lock(mutex);
        EXPECT_EQ(notices,
                  c.counts
                      ? std::vector<std::string>{"Repeated serial number " + passed.serial_number +
                                                 ": PASS in 2026-12-01.csv " + IsoLocalTime(kStart)}
                      : std::vector<std::string>{});
    }
}

// Two fixtures' recorders feeding one writer, as a bench's window has them:
// their units are numbered apart, so that an identity looked up for one
// fixture's unit is recorded on that unit and not on the other fixture's
// unit of the same number; the same identity passed on one fixture is a
// repeat on the other; each row and log name carries its fixture, and two
// units starting in the same millisecond keep logs of their own.
TEST_F(RecordWriterTest, FixturesSharingOneWriterKeepTheirUnitsApart) {
    const fs::path folder = temp.path() / "records";
    long long now = 1797127872000;
    const RecorderClocks clocks{
        [&] { return WallTime(milliseconds(now)); },
        [&] { return std::chrono::steady_clock::time_point(milliseconds(now)); }};
    const auto unit = [](const std::string& serial, const std::string& wan_mac) {
        return UnitContext{"/dev/ttyUSB0", "KX-R818 V2", wan_mac, serial};
    };
    {
        auto writer = Start(folder);
        UnitRecorder left(*writer, clocks);
        UnitRecorder right(*writer, clocks);
        left.SetFixture("left");
        right.SetFixture("right");
        left.Accepted(unit("SN-A", "00:11:22:00:00:0A"));
        left.Received("left A");
        now += 45000;
        left.Verdict(true, {}, "");
        left.Accepted(unit("SN-B", "00:11:22:00:00:0B"));
        right.Accepted(unit("SN-X", "00:11:22:00:00:0F"));
        right.Verdict(false, {}, "E1");
        right.Accepted(unit("SN-A", "00:11:22:00:00:0A"));  // the same start as SN-B
        left.Received("left B");
        right.Received("right A");
        now += 45000;
        left.Verdict(true, {}, "");
        right.Verdict(true, {}, "");
        ASSERT_TRUE(writer->WaitIdle(milliseconds(10000)));
    }
    const CsvTable table =
        test::ReadCsvFile(folder / (LocalDay(WallTime(milliseconds(now))) + ".csv"));
    ASSERT_EQ(table.rows.size(), 5u);
    EXPECT_EQ(table.rows[0].back(), "fixture");
    const std::string earlier = LocalDay(WallTime(milliseconds(1797127917000))) + ".csv " +
                                IsoLocalTime(WallTime(milliseconds(1797127872000)));
    const struct {
        const char* serial;
        const char* fixture;
        std::string repeated;
        const char* log;
    } rows[] = {
        {"SN-A", "left", "", "left A"},
        {"SN-X", "right", "", ""},
        {"SN-B", "left", "", "left B"},
        {"SN-A", "right", "WAN MAC: " + earlier + "; serial number: " + earlier, "right A"},
    };
    std::set<std::string> logs;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const auto& row = table.rows[i + 1];
        ASSERT_EQ(row.size(), RecordColumns().size());
        EXPECT_EQ(row[kDaySerialNumber], rows[i].serial);
        EXPECT_EQ(row[kDayFixture], rows[i].fixture);
        EXPECT_EQ(row[kDayRepeatedIdentity], rows[i].repeated);
        const std::string log = row[kDayConsoleLog];
        EXPECT_EQ(fs::path(log).is_relative(), true) << log;
        EXPECT_NE(log.find("Z_" + std::string(rows[i].fixture) + "_" + rows[i].serial + ".log"),
                  std::string::npos)
            << log;
        EXPECT_EQ(test::ReadFileBytes(folder / log), rows[i].log);
        logs.insert(log);
    }
    EXPECT_EQ(logs.size(), std::size(rows));
}

}  // namespace
}  // namespace kx::records

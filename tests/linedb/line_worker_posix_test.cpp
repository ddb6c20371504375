// The records' worker and the line database together: a record goes to the
// line's outbox before its first try at the day's CSV file, so a unit the
// bench cannot write yet (its day file held by another program) still
// reaches the line, and reaches it once when the CSV line follows: one row
// in the database, and one line ever given to the outbox (counted while the
// database is away, so that a second one would stay there to be seen).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "common/unique_fd.h"
#include "linedb/line_sender.h"
#include "linedb/line_start.h"
#include "records/csv.h"
#include "records/record_names.h"
#include "records/record_writer.h"
#include "tests/linedb/line_test_support.h"
#include "tests/support/csv_file.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace kx::linedb {
namespace {

using records::CsvLine;
using records::CsvTable;
using records::kDayIdentityAccepted;
using records::kDaySerialNumber;
using records::kUnwrittenFileName;
using records::LocalDay;
using records::ParseCsv;
using records::RecordColumns;
using records::RecordWriter;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The ids of the rows in the outbox's file, sent or not.
std::vector<std::string> OutboxIds(LineOutbox& outbox) {
    std::ifstream in(outbox.file(), std::ios::binary);
    std::vector<std::string> ids;
    std::string line;
    while (std::getline(in, line)) {
        const auto row = DecodeLineRow(line);
        ids.push_back(row ? (*row)[kLineId] : "not a row: " + line);
    }
    return ids;
}

TEST(LineWorkerTest, RecordWhoseDayFileIsLockedStillReachesTheLineOnce) {
    test::PgCluster cluster;
    ASSERT_EQ(cluster.error(), "");
    LineSettings settings;
    settings.connection = cluster.Connection("kx_line_owner");
    std::ostringstream out;
    ASSERT_EQ(InitLineDatabase(settings, out), 0) << out.str();

    test::TempDir temp;
    const fs::path folder = temp.path() / "records";
    Notices notices;
    const auto notify = [&notices](const std::string& line) { notices.Add(line); };
    settings.connection = cluster.Connection("bench");
    settings.bench = "bench-1";
    settings.retry_seconds = 1;
    auto sender = std::make_shared<LineSender>(settings, folder, notify);
    RecordWriter writer(folder, notify, "host", temp.path() / "kept", sender);
    ASSERT_TRUE(writer.WaitIdle(10s));

    UnitRecord record = MakeRecord("00:A0:C9:1E:6B:2F", "KX818V2SN0000000001");
    const fs::path day_file = folder / (LocalDay(record.end) + ".csv");
    std::ofstream(day_file) << CsvLine(RecordColumns());
    UniqueFd reader(::open(day_file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(reader.Get(), LOCK_EX), 0);

    // The database away: the record waits in the outbox, as one line.
    ASSERT_TRUE(cluster.Stop());
    writer.UnitEnded(record);
    ASSERT_TRUE(writer.WaitIdle(30s));
    ASSERT_EQ(notices.Count("Records not written: "), 1u);
    EXPECT_EQ(test::ReadCsvFile(day_file).rows.size(), 1u);
    EXPECT_EQ(OutboxIds(sender->outbox()), std::vector<std::string>{record.id});

    // The database back, the day file still locked: the row arrives.
    ASSERT_TRUE(cluster.Start()) << cluster.error();
    const std::string count_sql =
        "SELECT count(*) FROM kx_line.units WHERE id = '" + record.id + "'";
    const auto count = [&] { return cluster.Query(count_sql, "kx_line_owner").value_or("failed"); };
    EXPECT_TRUE(test::WaitFor([&] { return count() == "1"; }, 30s))
        << "the line has no row while the day file is locked";
    ASSERT_TRUE(sender->WaitSent(30s));

    // The lock goes with the database away again: the CSV line is written,
    // and the outbox is given nothing more (the database's id would hide a
    // second row, the outbox does not).
    ASSERT_TRUE(cluster.Stop());
    reader.Reset();
    ASSERT_TRUE(test::WaitFor([&] { return notices.Count("Records written again") == 1; }, 60s));
    ASSERT_TRUE(writer.WaitIdle(30s));
    EXPECT_EQ(test::ReadCsvFile(day_file).rows.size(), 2u);
    EXPECT_EQ(OutboxIds(sender->outbox()), std::vector<std::string>{});

    ASSERT_TRUE(cluster.Start()) << cluster.error();
    ASSERT_TRUE(sender->WaitSent(30s));
    EXPECT_EQ(count(), "1");
}

// A record the bench could not write before it closed is kept for the next
// start; there it reaches the day's CSV file and the line with its own id.
TEST(LineWorkerTest, RecordKeptForTheNextStartReachesTheLineWithItsId) {
    test::PgCluster cluster;
    ASSERT_EQ(cluster.error(), "");
    LineSettings settings;
    settings.connection = cluster.Connection("kx_line_owner");
    std::ostringstream out;
    ASSERT_EQ(InitLineDatabase(settings, out), 0) << out.str();

    test::TempDir temp;
    const fs::path folder = temp.path() / "records";
    const fs::path kept = temp.path() / "kept";
    Notices notices;
    const auto notify = [&notices](const std::string& line) { notices.Add(line); };
    UnitRecord record = MakeRecord("00:A0:C9:1E:6B:2F", "KX818V2SN0000000002");
    record.unit = 3;  // scanned and accepted
    const fs::path day_file = folder / (LocalDay(record.end) + ".csv");
    {
        // The first run has no line and cannot write its day file.
        fs::create_directories(folder);
        std::ofstream(day_file) << CsvLine(RecordColumns());
        UniqueFd reader(::open(day_file.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(reader.Get(), LOCK_EX), 0);
        RecordWriter writer(folder, notify, "host", kept);
        writer.UnitEnded(record);
        ASSERT_TRUE(writer.WaitIdle(30s));
        ASSERT_EQ(notices.Count("Records not written: "), 1u);
    }
    ASSERT_TRUE(fs::exists(kept / kUnwrittenFileName));

    settings.connection = cluster.Connection("bench");
    settings.bench = "bench-1";
    settings.retry_seconds = 1;
    auto sender = std::make_shared<LineSender>(settings, folder, notify);
    RecordWriter writer(folder, notify, "host", kept, sender);
    ASSERT_TRUE(writer.WaitIdle(30s));
    EXPECT_EQ(notices.Count("Records kept from an earlier run written"), 1u);
    const CsvTable csv = test::ReadCsvFile(day_file);
    ASSERT_EQ(csv.rows.size(), 2u);  // the header and the record
    EXPECT_EQ(csv.rows[1][kDaySerialNumber], record.serial_number);
    EXPECT_EQ(csv.rows[1][kDayIdentityAccepted], "yes") << "identity_accepted";
    const auto row = [&] {
        return cluster
            .Query("SELECT id || ' ' || serial_number FROM kx_line.units", "kx_line_owner")
            .value_or("failed");
    };
    EXPECT_TRUE(test::WaitFor([&] { return !row().empty(); }, 30s));
    EXPECT_EQ(row(), record.id + " " + record.serial_number);
}

}  // namespace
}  // namespace kx::linedb

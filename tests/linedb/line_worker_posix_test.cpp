// The records' worker and the line database together: a record goes to the
// line's outbox before its first try at the day's CSV file, so a unit the
// bench cannot write yet (its day file held by another program) still
// reaches the line, and reaches it once when the CSV line follows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "csv.h"
#include "csv_file.h"
#include "line_sender.h"
#include "line_start.h"
#include "line_test_support.h"
#include "pg_cluster.h"
#include "record_names.h"
#include "record_writer.h"
#include "temp_dir.h"
#include "unique_fd.h"
#include "wait_for.h"

namespace kx::records {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

    writer.UnitEnded(record);
    ASSERT_TRUE(writer.WaitIdle(30s));
    ASSERT_EQ(notices.Count("Records not written: "), 1u);
    EXPECT_EQ(test::ReadCsvFile(day_file).rows.size(), 1u);
    const std::string count_sql =
        "SELECT count(*) FROM kx_line.units WHERE id = '" + record.id + "'";
    const auto count = [&] { return cluster.Query(count_sql, "kx_line_owner").value_or("failed"); };
    EXPECT_TRUE(test::WaitFor([&] { return count() == "1"; }, 30s))
        << "the line has no row while the day file is locked";

    // The lock goes: the CSV line is written, and the line still has one row.
    reader.Reset();
    ASSERT_TRUE(test::WaitFor([&] { return notices.Count("Records written again") == 1; }, 60s));
    EXPECT_EQ(test::ReadCsvFile(day_file).rows.size(), 2u);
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
    EXPECT_EQ(csv.rows[1][kColumnSerial], record.serial_number);
    EXPECT_EQ(csv.rows[1].back(), "yes") << "identity_accepted";
    const auto row = [&] {
        return cluster
            .Query("SELECT id || ' ' || serial_number FROM kx_line.units", "kx_line_owner")
            .value_or("failed");
    };
    EXPECT_TRUE(test::WaitFor([&] { return !row().empty(); }, 30s));
    EXPECT_EQ(row(), record.id + " " + record.serial_number);
}

}  // namespace
}  // namespace kx::records

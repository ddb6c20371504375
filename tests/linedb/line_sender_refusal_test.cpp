// The sender when something refuses, against a real PostgreSQL server: a
// row the server will never take (a CHECK added later, a value that is not
// valid UTF-8) and an outbox line that is not a row are set aside in the
// rejects file beside the outbox with one notice, and the other rows still
// arrive; a batch the bench's role may not add and a sent mark that cannot
// be written are said once and tried again after a pause. In none of them
// does the sender open session after session or repeat its notice: both are
// counted over a few quiet seconds (pg_stat_database's sessions of the
// line's database).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "linedb/line_row.h"
#include "linedb/line_sender.h"
#include "linedb/line_start.h"
#include "tests/linedb/line_schema_support.h"
#include "tests/linedb/line_test_support.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace kx::linedb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long the sender is watched for repeated sessions and notices.
constexpr auto kQuiet = 3s;

struct SetAside {
    std::string reason;
    std::string line;  // the outbox's line as it stood
};

class LineSenderRefusalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cluster.error(), "");
        InitLineSchema(cluster);
    }

    std::unique_ptr<LineSender> Sender() {
        LineSettings settings;
        settings.connection = cluster.Connection("bench");
        settings.bench = "bench-a";
        settings.retry_seconds = 1;
        return std::make_unique<LineSender>(settings, folder,
                                            [this](const std::string& line) { notices.Add(line); });
    }

    std::string Query(const std::string& sql) {
        std::string failure;
        return cluster.Query(sql, "kx_line_owner", &failure).value_or("failed: " + failure);
    }

    std::string Serials() {
        return Query(
            "SELECT string_agg(serial_number, ',' ORDER BY serial_number) FROM "
            "kx_line.units");
    }

    // Sessions opened on the line's database so far (asked through another
    // database, so that asking opens none there).
    long Sessions() {
        const auto text =
            cluster.Query("SELECT sessions FROM pg_stat_database WHERE datname = 'line'");
        return text ? std::stol(*text) : -1;
    }

    // Watches the sender for kQuiet: the sessions it opened and the notices
    // it gave meanwhile.
    std::pair<long, std::size_t> QuietPeriod() {
        const long sessions = Sessions();
        const std::size_t told = notices.Lines().size();
        std::this_thread::sleep_for(kQuiet);
        const std::pair<long, std::size_t> seen{Sessions() - sessions,
                                                notices.Lines().size() - told};
        RecordProperty("quiet_sessions", std::to_string(seen.first));
        RecordProperty("quiet_notices", std::to_string(seen.second));
        return seen;
    }

    static fs::path Outbox() { return fs::path("line-outbox-bench-a.txt"); }
    fs::path RejectsFile() const { return folder / "line-outbox-bench-a.rejects"; }

    // The rejects file's lines: time, reason, the outbox line.
    std::vector<SetAside> Rejects() const {
        std::vector<SetAside> found;
        std::ifstream in(RejectsFile(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t reason = line.find('\t');
            const std::size_t rest = line.find('\t', reason + 1);
            EXPECT_NE(rest, std::string::npos) << line;
            if (rest == std::string::npos) continue;
            found.push_back({line.substr(reason + 1, rest - reason - 1), line.substr(rest + 1)});
        }
        return found;
    }

    test::PgCluster cluster;
    test::TempDir temp;
    fs::path folder = temp.path() / "records";
    Notices notices;
};

struct RefusedRow {
    const char* name;
    const char* server_change;  // run as the line's owner before sending
    const char* serial_number;  // of the one row refused
    const char* reason;         // a part of the server's reason
};

void PrintTo(const RefusedRow& row, std::ostream* out) {
    *out << row.name;
}

class RowRefusedForGood : public LineSenderRefusalTest,
                          public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RowRefusedForGood, IsSetAsideOnceAndTheOtherRowsArrive) {
    const RefusedRow& refused = GetParam();
    if (*refused.server_change != '\0') {
        ASSERT_EQ(Query(refused.server_change), "");
    }
    auto sender = Sender();
    const UnitRecord bad = MakeRecord("", refused.serial_number);
    sender->Recording(MakeRecord("", "SN1"));
    sender->Recording(bad);
    sender->Recording(MakeRecord("", "SN2"));
    ASSERT_TRUE(test::WaitFor([&] { return !notices.Lines().empty(); }, 30s));
    const auto [sessions, told] = QuietPeriod();
    EXPECT_LE(sessions, 2) << "sessions opened in " << kQuiet.count() << " s";
    EXPECT_EQ(told, 0u) << "notices in " << kQuiet.count() << " s";
    ASSERT_TRUE(sender->WaitSent(30s))
        << notices.Lines().size() << " notices, the first: " << notices.Lines()[0];
    EXPECT_EQ(Serials(), "SN1,SN2");

    const std::vector<SetAside> rejects = Rejects();
    ASSERT_EQ(rejects.size(), 1u);
    EXPECT_NE(rejects[0].reason.find(refused.reason), std::string::npos) << rejects[0].reason;
    const auto row = DecodeLineRow(rejects[0].line);
    ASSERT_TRUE(row) << "the row as the outbox held it";
    EXPECT_EQ((*row)[kLineId], bad.id);
    EXPECT_EQ((*row)[kLineSerialNumber], refused.serial_number);

    const std::vector<std::string> lines = notices.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(
        lines[0].rfind("Line database: records set aside in " + RejectsFile().string() + ": ", 0),
        0u)
        << lines[0];
    EXPECT_NE(lines[0].find(refused.reason), std::string::npos) << lines[0];

    // The rows that follow go on arriving.
    sender->Recording(MakeRecord("", "SN3"));
    ASSERT_TRUE(sender->WaitSent(30s));
    EXPECT_EQ(Serials(), "SN1,SN2,SN3");
    EXPECT_EQ(Rejects().size(), 1u);
    EXPECT_EQ(notices.Lines().size(), 1u) << ::testing::PrintToString(notices.Lines());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RowRefusedForGood,
    ::testing::Values(RefusedRow{"CheckAddedLater",
                                 "ALTER TABLE kx_line.units ADD CONSTRAINT units_no_test_serial "
                                 "CHECK (serial_number NOT LIKE 'TEST%')",
                                 "TEST-0001", "units_no_test_serial"},
                      RefusedRow{"NotUtf8", "", "SN\xff\xfe", "invalid byte sequence"}),
    [](const ::testing::TestParamInfo<RefusedRow>& info) { return info.param.name; });

TEST_F(LineSenderRefusalTest, EveryRowOfABatchRefusedIsSetAsideWithOneNotice) {
    // Every row: the batch holds nothing the server takes.
    ASSERT_EQ(Query("ALTER TABLE kx_line.units ADD CONSTRAINT units_closed CHECK (false)"), "");
    auto sender = Sender();
    for (int i = 0; i < 5; ++i) sender->Recording(MakeRecord("", "SN" + std::to_string(i)));
    ASSERT_TRUE(test::WaitFor([&] { return !notices.Lines().empty(); }, 30s));
    const auto [sessions, told] = QuietPeriod();
    EXPECT_LE(sessions, 2) << "sessions opened in " << kQuiet.count() << " s";
    EXPECT_EQ(told, 0u) << "notices in " << kQuiet.count() << " s";
    ASSERT_TRUE(sender->WaitSent(30s)) << notices.Lines().size() << " notices";
    EXPECT_EQ(Rejects().size(), 5u);
    EXPECT_EQ(notices.Count("Line database: records set aside in " + RejectsFile().string() + ": "),
              1u)
        << ::testing::PrintToString(notices.Lines());
    EXPECT_EQ(notices.Lines().size(), 1u);
    EXPECT_EQ(Query("SELECT count(*) FROM kx_line.units"), "0");
}

TEST_F(LineSenderRefusalTest, OutboxLineThatIsNotARowIsSetAsideNotSkipped) {
    // An earlier run's outbox: a row, a line that is not one, a row, and a
    // row a stop cut short; this run appends after it.
    fs::create_directories(folder);
    const LineRow first = MakeLineRow(MakeRecord("", "SN1"), "bench-a", nullptr);
    const LineRow second = MakeLineRow(MakeRecord("", "SN2"), "bench-a", nullptr);
    const std::string cut = EncodeLineRow(MakeLineRow(MakeRecord("", "SN3"), "bench-a", nullptr));
    const std::string garbage = "not\ta row\\x";
    {
        std::ofstream out(folder / Outbox(), std::ios::binary);
        out << EncodeLineRow(first) << garbage << "\n"
            << EncodeLineRow(second) << cut.substr(0, cut.size() / 2);
    }
    auto sender = Sender();
    sender->Recording(MakeRecord("", "SN4"));
    ASSERT_TRUE(sender->WaitSent(30s));
    EXPECT_EQ(Serials(), "SN1,SN2,SN4");

    const std::vector<SetAside> rejects = Rejects();
    ASSERT_EQ(rejects.size(), 2u);
    EXPECT_EQ(rejects[0].line, garbage);
    EXPECT_EQ(rejects[1].line, cut.substr(0, cut.size() / 2));
    for (const SetAside& reject : rejects) EXPECT_EQ(reject.reason, "not a row of the outbox");
    const std::vector<std::string> lines = notices.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Line database: records set aside in " + RejectsFile().string() +
                            ": not a row of the outbox");
}

TEST_F(LineSenderRefusalTest, BatchTheRoleMayNotAddIsSaidOnceAndSentWhenItMay) {
    // Not a row's fault: nothing is set aside, the rows wait for the grant.
    ASSERT_EQ(Query("REVOKE INSERT ON kx_line.units FROM kx_bench"), "");
    auto sender = Sender();
    sender->Recording(MakeRecord("", "SN1"));
    ASSERT_TRUE(test::WaitFor([&] { return !notices.Lines().empty(); }, 30s));

    const auto [sessions, told] = QuietPeriod();
    EXPECT_LE(sessions, 2) << "sessions opened in " << kQuiet.count() << " s";
    EXPECT_EQ(told, 0u) << "notices in " << kQuiet.count() << " s";
    const std::vector<std::string> lines = notices.Lines();
    ASSERT_EQ(lines.size(), 1u) << lines.size() << " notices, the first: " << lines[0];
    EXPECT_EQ(lines[0].rfind("Line database: records not sent: ERROR: permission denied", 0), 0u)
        << lines[0];

    ASSERT_EQ(Query("GRANT INSERT ON kx_line.units TO kx_bench"), "");
    sender->Recording(MakeRecord("", "SN2"));
    ASSERT_TRUE(sender->WaitSent(30s));
    EXPECT_EQ(Serials(), "SN1,SN2");
    EXPECT_EQ(notices.Lines(),
              (std::vector<std::string>{lines[0], "Line database: records sent again"}));
    EXPECT_FALSE(fs::exists(RejectsFile()));
}

TEST_F(LineSenderRefusalTest, UnwritableMarkIsSaidOnceAndTriedAgainAfterAPause) {
    // A folder where the sent mark goes: no write makes it a file, root or
    // not, as a full disk would refuse it.
    const fs::path mark = folder / "line-outbox-bench-a.sent";
    fs::create_directories(mark / "blocked");
    auto sender = Sender();
    sender->Recording(MakeRecord("", "SN1"));
    sender->Recording(MakeRecord("", "SN2"));
    ASSERT_TRUE(test::WaitFor([&] { return Serials() == "SN1,SN2"; }, 30s));
    ASSERT_TRUE(test::WaitFor([&] { return !notices.Lines().empty(); }, 30s));

    const auto [sessions, told] = QuietPeriod();
    EXPECT_LE(sessions, 2) << "sessions opened in " << kQuiet.count() << " s";
    EXPECT_EQ(told, 0u) << "notices in " << kQuiet.count() << " s";
    const std::vector<std::string> lines = notices.Lines();
    ASSERT_EQ(lines.size(), 1u) << lines.size() << " notices, the first: " << lines[0];
    EXPECT_EQ(lines[0].rfind("Line database: records not sent: " + mark.string() + ": ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("; they wait in " + (folder / Outbox()).string()), std::string::npos)
        << lines[0];
    EXPECT_FALSE(sender->outbox().Empty());

    // The way is clear again: the mark is written within a pause or two.
    fs::remove_all(mark);
    ASSERT_TRUE(sender->WaitSent(30s));
    EXPECT_EQ(notices.Count("Line database: records sent again"), 1u)
        << ::testing::PrintToString(notices.Lines());
    EXPECT_EQ(notices.Lines().size(), 2u);
    EXPECT_EQ(Serials(), "SN1,SN2");
    EXPECT_FALSE(fs::exists(RejectsFile()));
}

}  // namespace
}  // namespace kx::linedb

// The sender against a real PostgreSQL server: records reach the line once
// each while it comes and goes, an outbox left by an earlier run is sent at
// the next start, identities are looked up across benches, and a database
// without the schema is brought up to date, or named, depending on the role.
#include "linedb/line_sender.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "linedb/line_outbox.h"
#include "linedb/line_row.h"
#include "linedb/line_schema.h"
#include "linedb/line_start.h"
#include "records/unit_id.h"
#include "tests/linedb/line_schema_support.h"
#include "tests/linedb/line_test_support.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace kx::linedb {
namespace {

using namespace std::chrono_literals;

class LineSenderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cluster.error(), ""); }

    void InitSchema() { InitLineSchema(cluster); }

    std::unique_ptr<LineSender> Sender(const std::string& bench,
                                       const std::string& role = "bench") {
        LineSettings settings;
        settings.connection = cluster.Connection(role);
        settings.bench = bench;
        settings.retry_seconds = 1;
        return std::make_unique<LineSender>(settings, temp.path() / bench,
                                            [this](const std::string& line) { notices.Add(line); });
    }

    std::string Query(const std::string& sql) {
        return cluster.Query(sql, "kx_line_owner").value_or("failed");
    }

    test::PgCluster cluster;
    test::TempDir temp;
    Notices notices;
};

TEST_F(LineSenderTest, RecordsWaitWhileTheDatabaseIsDownAndArriveOnce) {
    InitSchema();
    auto sender = Sender("bench-a");
    for (int i = 0; i < 3; ++i) sender->Recording(MakeRecord("", "SN" + std::to_string(i)));
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(Query("SELECT count(*) FROM kx_line.units"), "3");

    ASSERT_TRUE(cluster.Stop());
    for (int i = 3; i < 8; ++i) sender->Recording(MakeRecord("", "SN" + std::to_string(i)));
    ASSERT_TRUE(test::WaitFor([&] { return notices.Count("Line database not reachable: ") == 1; }))
        << ::testing::PrintToString(notices.Lines());
    EXPECT_FALSE(sender->outbox().Empty());
    EXPECT_FALSE(sender->WaitSent(1500ms));  // it tries again, the rows stay

    ASSERT_TRUE(cluster.Start()) << cluster.error();
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(notices.Count("Line database reached again"), 1u);
    EXPECT_EQ(notices.Count("Line database not reachable: "), 1u);
    for (const std::string& line : notices.Lines()) {
        EXPECT_EQ(line.find_first_of("\n\t"), std::string::npos) << "one line for the memo";
    }
    EXPECT_EQ(Query("SELECT count(*), count(DISTINCT id), count(DISTINCT serial_number) "
                    "FROM kx_line.units WHERE bench = 'bench-a'"),
              "8|8|8");
}

TEST_F(LineSenderTest, OutboxOfAnEarlierRunIsSentAtTheNextStart) {
    InitSchema();
    ASSERT_TRUE(cluster.Stop());
    {
        auto sender = Sender("bench-a");
        sender->Recording(MakeRecord("00:A0:C9:1E:6B:2F", "SN1"));
        sender->Recording(MakeRecord("00:A0:C9:1E:6B:30", "SN2"));
        ASSERT_TRUE(
            test::WaitFor([&] { return notices.Count("Line database not reachable") > 0; }));
    }  // the station ends with the line away
    ASSERT_TRUE(cluster.Start());
    auto sender = Sender("bench-a");
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(Query("SELECT string_agg(serial_number, ',' ORDER BY serial_number) FROM "
                    "kx_line.units"),
              "SN1,SN2");
}

// An outbox an earlier version left under the bench's shorter file name
// (here the PC's name in capitals) is found and sent after the upgrade.
TEST_F(LineSenderTest, OutboxOfAnEarlierVersionIsSentAfterTheUpgrade) {
    InitSchema();
    const std::filesystem::path folder = temp.path() / "BENCH-PC";
    std::filesystem::create_directories(folder);
    {
        std::ofstream earlier(folder / "line-outbox-BENCH-PC.txt", std::ios::binary);
        for (const char* serial : {"SN1", "SN2"}) {
            earlier << EncodeLineRow(MakeLineRow(MakeRecord("", serial), "BENCH-PC", nullptr));
        }
    }
    auto sender = Sender("BENCH-PC");
    EXPECT_NE(sender->outbox().file().filename(), "line-outbox-BENCH-PC.txt");
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(Query("SELECT string_agg(bench || ' ' || serial_number, ',' ORDER BY "
                    "serial_number) FROM kx_line.units"),
              "BENCH-PC SN1,BENCH-PC SN2");
    EXPECT_EQ(std::filesystem::file_size(folder / "line-outbox-BENCH-PC.txt"), 0u);
}

TEST_F(LineSenderTest, AcceptedIdentityWithAPassOnAnotherBenchIsANotice) {
    InitSchema();
    auto first = Sender("bench-a");
    const UnitRecord earlier = MakeRecord("00:A0:C9:1E:6B:2F", "KX818V2SN0000012345");
    first->Recording(earlier);
    first->Recording(MakeRecord("00:A0:C9:1E:6B:31", "KX818V2SN0000000001", Outcome::kFail));
    ASSERT_TRUE(first->WaitSent(60s));

    auto second = Sender("bench-b");
    second->Accepted("00:a0:c9:1e:6b:2f", "KX818V2SN0000099999");
    second->Accepted("00:A0:C9:1E:6B:31", "KX818V2SN0000000001");  // failed only
    ASSERT_TRUE(second->WaitSent(60s));
    const std::vector<std::string> lines = notices.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    const std::string started = MakeLineRow(earlier, "", nullptr)[kLineStartedAt].substr(0, 19);
    EXPECT_EQ(lines[0],
              "Repeated WAN MAC 00:a0:c9:1e:6b:2f on the line: PASS on bench bench-a, "
              "unit started " +
                  started + "Z");
}

// A unit judged without an accepted scan reaches the line marked so, as the
// bench's day file marks it.
TEST_F(LineSenderTest, AUnitWithoutAnAcceptedIdentityArrivesMarked) {
    InitSchema();
    auto sender = Sender("bench-a");
    UnitRecord scanned = MakeRecord("00:A0:C9:00:00:01", "SN1");
    scanned.start -= 10min;
    UnitRecord unscanned = MakeRecord("00:A0:C9:00:00:01", "SN1");
    unscanned.unit = 0;  // programmed with what the entry fields held
    sender->Recording(scanned);
    sender->Recording(unscanned);
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(Query("SELECT identity_accepted FROM kx_line.units ORDER BY started_at"), "t\nf");
    EXPECT_EQ(Query("SELECT kind, passes, unaccepted FROM kx_line.repeated_identities "
                    "ORDER BY kind"),
              "WAN MAC|1|1\nserial number|1|1");
}

TEST_F(LineSenderTest, SchemaIsAppliedByItsOwnerAndNamedToABench) {
    auto bench = Sender("bench-a");
    bench->Recording(MakeRecord("", "SN1"));
    ASSERT_TRUE(test::WaitFor([&] { return notices.Count("Line database not reachable") > 0; }));
    EXPECT_NE(notices.Lines()[0].find("schema is at version 0 of " +
                                      std::to_string(LineMigrations().size())),
              std::string::npos);
    EXPECT_NE(notices.Lines()[0].find("kx-station --init-line-db"), std::string::npos);

    auto owner = Sender("bench-owner", "kx_line_owner");
    ASSERT_TRUE(owner->WaitSent(60s));
    EXPECT_EQ(notices.Count("Line database: schema brought to version " +
                            std::to_string(LineMigrations().size())),
              1u);
    // The bench's next attempt finds the schema and sends its record.
    ASSERT_TRUE(bench->WaitSent(60s));
    EXPECT_EQ(notices.Count("Line database reached again"), 1u);
    EXPECT_EQ(Query("SELECT bench FROM kx_line.units"), "bench-a");
}

// A database still at version 3 takes no rows from a bench: the bench may
// not add the fixture's column, and says so until the owner brings the
// schema up to date (kx-station --init-line-db). Then the rows wait no
// longer: the unit of a fixture with its fixture, an outbox line of an
// earlier version, and the rows already there, without one (NULL).
TEST_F(LineSenderTest, ADatabaseAtVersionThreeWaitsForItsOwnerThenTakesFixtures) {
    constexpr int kBefore = 3;
    std::string failure;
    for (int version = 1; version <= kBefore; ++version) {
        ASSERT_TRUE(cluster.Query(std::string(LineMigrations()[version - 1]) +
                                      ";\nINSERT INTO kx_line.schema_version VALUES (" +
                                      std::to_string(version) + ")",
                                  "kx_line_owner", &failure))
            << failure;
    }
    ASSERT_EQ(Query(std::string("INSERT INTO kx_line.units (id, bench, port, started_at, ended_at,"
                                " model, wan_mac, serial_number, outcome, ended_by, errors,"
                                " console_bytes, console_sha256) VALUES ('") +
                    records::NewUnitId() +
                    "', 'bench-a', '', now(), now(), '', '', 'SN-V3', 'PASS', 'verdict', '', 0,"
                    " '')"),
              "");
    // An outbox line the bench wrote before fixtures: one column fewer.
    {
        LineOutbox earlier(temp.path() / "bench-a", "bench-a");
        const std::string line =
            EncodeLineRow(MakeLineRow(MakeRecord("", "SN-OUTBOX"), "bench-a", nullptr));
        std::filesystem::create_directories(earlier.file().parent_path());
        std::ofstream(earlier.file(), std::ios::binary) << line.substr(0, line.rfind('\t')) << '\n';
    }
    auto sender = Sender("bench-a");
    UnitRecord left = MakeRecord("", "SN-LEFT");
    left.fixture = "left";
    sender->Recording(left);
    ASSERT_TRUE(test::WaitFor([&] { return notices.Count("Line database not reachable") > 0; }));
    const std::string latest = std::to_string(LineMigrations().size());
    EXPECT_NE(notices.Lines()[0].find("schema is at version 3 of " + latest), std::string::npos)
        << notices.Lines()[0];
    EXPECT_NE(notices.Lines()[0].find("kx-station --init-line-db"), std::string::npos);
    EXPECT_EQ(Query("SELECT count(*) FROM kx_line.units"), "1");

    InitSchema();
    EXPECT_EQ(Query("SELECT max(version) FROM kx_line.schema_version"), latest);
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(Query("SELECT serial_number, coalesce(fixture, 'NULL') FROM kx_line.units "
                    "ORDER BY serial_number"),
              "SN-LEFT|left\nSN-OUTBOX|NULL\nSN-V3|NULL");
}

}  // namespace
}  // namespace kx::linedb

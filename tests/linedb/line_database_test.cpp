// The line database against a real PostgreSQL server: the schema applied
// once, a bench's role that may add and read units and nothing else, each
// unit added once however often it is sent, the identities looked up across
// benches, the supervisor's views, and the one-PASS rule a line can switch
// on.
#include "linedb/line_database.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "linedb/line_row.h"
#include "linedb/line_schema.h"
#include "linedb/line_settings.h"
#include "tests/linedb/line_test_support.h"
#include "tests/support/pg_cluster.h"

namespace kx::linedb {
namespace {

const int kLatest = static_cast<int>(LineMigrations().size());

class LineDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cluster.error(), "");
        LineDatabase owner(cluster.Connection("kx_line_owner"));
        std::string error;
        int applied = 0;
        ASSERT_TRUE(owner.Connect(&error)) << error;
        ASSERT_TRUE(owner.Migrate(&applied, &error)) << error;
        EXPECT_EQ(applied, kLatest);
        ASSERT_TRUE(owner.Migrate(&applied, &error)) << error;
        EXPECT_EQ(applied, 0);
        ASSERT_TRUE(bench.Connect(&error)) << error;
    }

    std::string Query(const std::string& sql) {
        std::string failure;
        return cluster.Query(sql, "kx_line_owner", &failure).value_or("failed: " + failure);
    }

    test::PgCluster cluster;
    LineDatabase bench{cluster.Connection("bench")};
};

// Options the connection gives are kept, and the statement timeout holds
// beside them: an insert into a table another session keeps locked ends in
// a few seconds with the server's word for the bound that ended it.
TEST_F(LineDatabaseTest, StatementTimeoutHoldsBesideTheConnectionsOptions) {
    const struct {
        const char* options;
        const char* ended_by;
    } cases[] = {
        {"", "statement timeout"},
        {" options='-c search_path=kx_line,public'", "statement timeout"},
        {" options='-c lock_timeout=1000'", "lock timeout"},  // the connection's own bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // The lock goes by itself after 20 s, so that a missing bound shows as
        // an insert that succeeds late rather than as a test that hangs.
        const std::unique_ptr<PGconn, decltype(&PQfinish)> locker(
            PQconnectdb(cluster.Connection("kx_line_owner").c_str()), PQfinish);
        ASSERT_EQ(PQstatus(locker.get()), CONNECTION_OK) << PQerrorMessage(locker.get());
        PQclear(PQexec(locker.get(),
                       "SET idle_in_transaction_session_timeout = '20s'; BEGIN; "
                       "LOCK TABLE kx_line.units IN ACCESS EXCLUSIVE MODE"));
        ASSERT_EQ(PQtransactionStatus(locker.get()), PQTRANS_INTRANS);

        LineDatabase database(cluster.Connection("bench") + c.options);
        std::string error;
        ASSERT_TRUE(database.Connect(&error)) << error;
        std::vector<std::string> refused;
        EXPECT_FALSE(
            database.Insert({MakeLineRow(MakeRecord("00:A0:C9:1E:6B:2F", "SN1"), "b1", nullptr)},
                            &refused, &error));
        EXPECT_NE(error.find(c.ended_by), std::string::npos) << error;
    }
}

// A '#' inside the connection of a settings file reaches the server whole.
TEST_F(LineDatabaseTest, HashInsideTheSettingsFilesConnectionReachesTheServer) {
    const struct {
        const char* given;
        const char* name;
    } cases[] = {
        {" application_name=bench#7", "bench#7"},
        {" application_name='bench #8' # the line's database", "bench #8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        LineSettings settings;
        std::string error;
        ASSERT_TRUE(ParseLineSettings(
            "connection = " + cluster.Connection("bench") + c.given + "\n", &settings, &error))
            << error;
        ASSERT_TRUE(CheckLineConnection(settings.connection, &error)) << error;
        LineDatabase database(settings.connection);
        ASSERT_TRUE(database.Connect(&error)) << error;
        EXPECT_EQ(Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" +
                        std::string(c.name) + "'"),
                  "1");
    }
}

TEST_F(LineDatabaseTest, BenchRoleMayAddAndReadOnly) {
    std::string error;
    EXPECT_EQ(bench.SchemaVersion(&error), kLatest);
    std::vector<std::string> refused;
    ASSERT_TRUE(bench.Insert({MakeLineRow(MakeRecord("00:A0:C9:1E:6B:2F", "SN1"), "b1", nullptr)},
                             &refused, &error))
        << error;
    for (const char* sql : {"DELETE FROM kx_line.units", "UPDATE kx_line.units SET bench = 'x'",
                            "TRUNCATE kx_line.units", "CREATE TABLE kx_line.mine (a int)",
                            "DROP VIEW kx_line.cycle_time"}) {
        SCOPED_TRACE(sql);
        std::string failure;
        EXPECT_FALSE(cluster.Query(sql, "bench", &failure));
        EXPECT_NE(failure.find("ERROR"), std::string::npos) << failure;
    }
    EXPECT_EQ(cluster.Query("SELECT count(*) FROM kx_line.units", "bench"), "1");
    // A bench cannot bring a schema up to date: that is the owner's.
    int applied = 0;
    EXPECT_TRUE(bench.Migrate(&applied, &error)) << "nothing to apply";
    EXPECT_EQ(applied, 0);
}

// The row's columns, as the INSERT names and casts them, are the table's
// that a station fills, in the table's order, NULL where the table allows it:
// only counted and received_at are the server's to fill.
TEST_F(LineDatabaseTest, TheRowsColumnsAreTheTablesColumnsAStationFills) {
    std::string expected;
    for (const LineColumnSql& column : kLineColumns) {
        if (!expected.empty()) expected += ',';
        expected += std::string(column.name) + (column.nullable ? " NULL" : "");
    }
    EXPECT_EQ(Query("SELECT string_agg(column_name || CASE is_nullable WHEN 'YES' THEN ' NULL' "
                    "ELSE '' END, ',' ORDER BY ordinal_position) FROM information_schema.columns "
                    "WHERE table_schema = 'kx_line' AND table_name = 'units' "
                    "AND column_name NOT IN ('counted', 'received_at')"),
              expected);
}

TEST_F(LineDatabaseTest, EachUnitIsAddedOnceAndFoundAcrossBenches) {
    const LineRow pass = MakeLineRow(MakeRecord("00:A0:C9:1E:6B:2F", "SN1"), "bench-a", nullptr);
    const LineRow fail =
        MakeLineRow(MakeRecord("00:A0:C9:1E:6B:30", "SN2", Outcome::kFail), "bench-a", nullptr);
    std::string error;
    std::vector<std::string> refused;
    ASSERT_TRUE(bench.Insert({pass, fail}, &refused, &error)) << error;
    ASSERT_TRUE(bench.Insert({fail, pass}, &refused, &error)) << error;  // sent again
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(Query("SELECT count(*) FROM kx_line.units"), "2");
    EXPECT_EQ(Query("SELECT run_time, console_bytes FROM kx_line.units WHERE serial_number = "
                    "'SN1'"),
              "00:00:55|14");

    const struct {
        const char* wan_mac;
        const char* serial;
        std::vector<std::string> kinds;
    } cases[] = {
        {"00:a0:c9:1e:6b:2f", "other", {"WAN MAC"}},
        {"00:A0:C9:1E:6B:99", "SN1", {"serial number"}},
        {"00:A0:C9:1E:6B:2F", "SN1", {"WAN MAC", "serial number"}},
        {"00:A0:C9:1E:6B:30", "SN2", {}},  // a FAIL is no PASS
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wan_mac);
        std::vector<LinePass> found;
        ASSERT_TRUE(bench.FindPasses(c.wan_mac, c.serial, &found, &error)) << error;
        std::vector<std::string> kinds;
        for (const LinePass& one : found) {
            kinds.push_back(one.kind);
            EXPECT_EQ(one.bench, "bench-a");
            EXPECT_EQ(one.started, pass[kLineStartedAt].substr(0, 19) + "Z");
        }
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST_F(LineDatabaseTest, ViewsShowYieldCycleAndRepeatedIdentities) {
    std::vector<LineRow> rows;
    rows.push_back(MakeLineRow(MakeRecord("00:A0:C9:00:00:01", "SN1"), "bench-a", nullptr));
    rows.push_back(MakeLineRow(MakeRecord("00:a0:c9:00:00:01", "SN2"), "bench-b", nullptr));
    rows.push_back(
        MakeLineRow(MakeRecord("00:A0:C9:00:00:03", "SN3", Outcome::kFail), "bench-a", nullptr));
    rows.push_back(MakeLineRow(MakeRecord("00:A0:C9:00:00:04", "SN4", Outcome::kIncomplete),
                               "bench-a", nullptr));
    std::string error;
    std::vector<std::string> refused;
    ASSERT_TRUE(bench.Insert(rows, &refused, &error)) << error;
    EXPECT_EQ(Query("SELECT bench, units, passed, failed, incomplete, yield_percent FROM "
                    "kx_line.yield_per_bench_hour ORDER BY bench"),
              "bench-a|3|1|1|1|50.0\nbench-b|1|1|0|0|100.0");
    EXPECT_EQ(Query("SELECT bench, units, mean_run_time FROM kx_line.cycle_time ORDER BY bench"),
              "bench-a|3|00:00:55\nbench-b|1|00:00:55");
    const std::string repeated =
        Query("SELECT kind, identity, passes, records FROM kx_line.repeated_identities");
    EXPECT_EQ(repeated.rfind("WAN MAC|00:A0:C9:00:00:01|2|bench-a ", 0), 0u) << repeated;
    EXPECT_NE(repeated.find(", bench-b "), std::string::npos) << repeated;
    EXPECT_EQ(repeated.find('\n'), std::string::npos) << repeated;
}

// A PASS judged without an accepted scan is kept as such: no PASS of the
// identity it was programmed with, yet still listed beside one, since two
// units carry it. A row of a station that did not say counts as before.
TEST_F(LineDatabaseTest, APassWithoutAnAcceptedIdentityIsNoPassOfIt) {
    const struct {
        const char* serial;
        const char* accepted;  // as the row says it
        int minutes_ago;
    } units[] = {
        {"SN-TWICE", "yes", 50}, {"SN-TWICE", "no", 40}, {"SN-ALONE", "no", 30}, {"SN-OLD", "", 20},
        {"SN-OLD", "yes", 10},   {"SN-NOBODY", "no", 5}, {"SN-NOBODY", "no", 4},
    };
    std::vector<LineRow> rows;
    for (const auto& unit : units) {
        UnitRecord record = MakeRecord("", unit.serial);
        record.start -= std::chrono::minutes(unit.minutes_ago);
        LineRow row = MakeLineRow(record, "bench-a", nullptr);
        row[kLineIdentityAccepted] = unit.accepted;
        rows.push_back(row);
    }
    std::string error;
    std::vector<std::string> refused;
    ASSERT_TRUE(bench.Insert(rows, &refused, &error)) << error;
    EXPECT_EQ(Query("SELECT serial_number, coalesce(identity_accepted::text, 'unknown') FROM "
                    "kx_line.units ORDER BY started_at"),
              "SN-TWICE|true\nSN-TWICE|false\nSN-ALONE|false\nSN-OLD|unknown\nSN-OLD|true\n"
              "SN-NOBODY|false\nSN-NOBODY|false");
    EXPECT_EQ(Query("SELECT identity, passes, unaccepted, records ~ '^bench-a \\S+Z, bench-a \\S+Z "
                    "\\(identity not accepted\\)$' FROM kx_line.repeated_identities "
                    "ORDER BY identity"),
              "SN-NOBODY|0|2|f\nSN-OLD|2|0|f\nSN-TWICE|1|1|t");
    EXPECT_EQ(Query("SELECT sum(passed), sum(passed_unaccepted) FROM kx_line.yield_per_bench_hour"),
              "7|4");
}

TEST_F(LineDatabaseTest, OnePassRuleKeepsAnotherPassAsNotCounted) {
    // As docs/line-database.md switches the rule on.
    ASSERT_EQ(Query("CREATE UNIQUE INDEX units_one_pass_per_wan_mac ON kx_line.units "
                    "(upper(wan_mac)) WHERE outcome = 'PASS' AND wan_mac <> '' AND counted"),
              "");
    const LineRow first = MakeLineRow(MakeRecord("00:A0:C9:1E:6B:2F", "SN1"), "bench-a", nullptr);
    const LineRow second = MakeLineRow(MakeRecord("00:a0:c9:1e:6b:2f", "SN9"), "bench-b", nullptr);
    const LineRow other = MakeLineRow(MakeRecord("00:A0:C9:1E:6B:30", "SN2"), "bench-b", nullptr);
    std::string error;
    std::vector<std::string> refused;
    ASSERT_TRUE(bench.Insert({first}, &refused, &error)) << error;
    ASSERT_TRUE(bench.Insert({second, other}, &refused, &error)) << error;
    EXPECT_EQ(refused, std::vector<std::string>{"WAN MAC 00:a0:c9:1e:6b:2f, serial number SN9"});
    EXPECT_EQ(Query("SELECT serial_number, counted FROM kx_line.units ORDER BY serial_number"),
              "SN1|t\nSN2|t\nSN9|f");
    // Sent again, nothing changes.
    refused.clear();
    ASSERT_TRUE(bench.Insert({second}, &refused, &error)) << error;
    EXPECT_EQ(Query("SELECT count(*) FROM kx_line.units"), "3");
}

}  // namespace
}  // namespace kx::linedb

// What a bench's role may write, against a real PostgreSQL server: nothing in
// schema public (also where the database was made open to every role, as
// PostgreSQL before 15 made it), never the time the server received a row,
// and, logged in as its own bench, rows under its own name only, while a line
// whose benches share one role goes on as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "linedb/line_database.h"
#include "linedb/line_row.h"
#include "linedb/line_sender.h"
#include "tests/linedb/line_test_support.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"

namespace kx::linedb {
namespace {

using namespace std::chrono_literals;

// The password the cluster's roles share, from the password file it made.
std::string ClusterPassword() {
    const char* file = std::getenv("PGPASSFILE");  // NOLINT(concurrency-mt-unsafe)
    std::string line;
    if (file != nullptr) std::getline(std::ifstream(file), line);
    return line.substr(line.rfind(':') + 1);
}

// A unit's row as a bench could write it by hand, with the extra columns
// and values given.
std::string InsertSql(const std::string& bench, const std::string& serial,
                      const std::string& columns = "", const std::string& values = "") {
    return "INSERT INTO kx_line.units (id, bench, port, started_at, ended_at, model, wan_mac,"
           " serial_number, outcome, ended_by, errors, console_bytes, console_sha256" +
           columns + ") VALUES (gen_random_uuid(), '" + bench +
           "', '', now() - interval '1 minute', now(), '', '', '" + serial +
           "', 'PASS', 'verdict', '', 0, ''" + values + ")";
}

bool Migrate(const test::PgCluster& cluster, std::string* error) {
    LineDatabase owner(cluster.Connection("kx_line_owner"));
    int applied = 0;
    return owner.Connect(error) && owner.Migrate(&applied, error);
}

struct PublicCase {
    const char* name;
    const char* made;  // run by the superuser in the line's database first
    bool refused;      // the owner cannot close it: the migration says what to run
};

TEST(LineRights, SchemaPublicIsClosedToBenches) {
    const PublicCase cases[] = {
        {"as PostgreSQL 15 makes it", "", false},
        {"open to every role", "GRANT CREATE ON SCHEMA public TO PUBLIC", false},
        {"open, and the superuser's (PostgreSQL 12 to 14)",
         "ALTER SCHEMA public OWNER TO postgres; GRANT CREATE ON SCHEMA public TO PUBLIC", true},
    };
    for (const PublicCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::PgCluster cluster;
        ASSERT_EQ(cluster.error(), "");
        std::string failure;
        if (c.made[0] != '\0') {
            ASSERT_TRUE(cluster.Query(c.made, "postgres", &failure, "line")) << failure;
        }
        std::string error;
        if (c.refused) {
            EXPECT_FALSE(Migrate(cluster, &error));
            EXPECT_NE(error.find("every role may create objects in schema public of database line"),
                      std::string::npos)
                << error;
            EXPECT_NE(error.find("REVOKE CREATE ON SCHEMA public FROM PUBLIC"), std::string::npos)
                << error;
            ASSERT_TRUE(cluster.Query("REVOKE CREATE ON SCHEMA public FROM PUBLIC", "postgres",
                                      &failure, "line"))
                << failure;
        }
        ASSERT_TRUE(Migrate(cluster, &error)) << error;
        for (const char* sql : {"CREATE TABLE public.planted (a int)",
                                "CREATE FUNCTION public.lower(text) RETURNS text LANGUAGE sql AS "
                                "'SELECT ''x'''"}) {
            SCOPED_TRACE(sql);
            EXPECT_FALSE(cluster.Query(sql, "bench", &failure));
            EXPECT_NE(failure.find("permission denied for schema public"), std::string::npos)
                << failure;
        }
        EXPECT_EQ(cluster.Query("SELECT count(*) FROM pg_class WHERE relname = 'planted'"), "0");
    }
}

class LineRightsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cluster.error(), "");
        std::string error;
        ASSERT_TRUE(Migrate(cluster, &error)) << error;
    }

    std::string Owner(const std::string& sql) {
        std::string failure;
        return cluster.Query(sql, "kx_line_owner", &failure).value_or("failed: " + failure);
    }

    test::PgCluster cluster;
    test::TempDir temp;
};

TEST_F(LineRightsTest, TheServerSetsTheTimeItReceivedARow) {
    std::string failure;
    ASSERT_TRUE(cluster.Query(
        InsertSql("bench-a", "SN-BACKDATED", ", received_at", ", '2001-01-01 00:00:00+00'"),
        "bench", &failure))
        << failure;
    ASSERT_TRUE(cluster.Query(InsertSql("bench-a", "SN-PLAIN"), "bench", &failure)) << failure;
    EXPECT_EQ(Owner("SELECT serial_number, received_at > now() - interval '1 hour' "
                    "FROM kx_line.units ORDER BY serial_number"),
              "SN-BACKDATED|t\nSN-PLAIN|t");
    EXPECT_FALSE(cluster.Query("UPDATE kx_line.units SET received_at = '2001-01-01'", "bench"));
}

TEST_F(LineRightsTest, ABenchLoginAddsUnderItsOwnNameOnly) {
    // As docs/line-database.md makes one login per bench.
    const std::string password = ClusterPassword();
    ASSERT_EQ(cluster.Query("CREATE ROLE kx_bench_named NOLOGIN;"
                            " CREATE ROLE \"bench-a\" LOGIN PASSWORD '" +
                            password +
                            "' IN ROLE kx_bench, kx_bench_named;"
                            " CREATE ROLE \"bench-b\" LOGIN PASSWORD '" +
                            password + "' IN ROLE kx_bench, kx_bench_named"),
              "");
    const struct {
        const char* name;
        const char* role;
        std::string sql;
        bool allowed;
    } cases[] = {
        {"its own name", "bench-a", InsertSql("bench-a", "SN-A1"), true},
        {"another bench's name", "bench-a", InsertSql("bench-b", "SN-A2"), false},
        {"another's name as the group", "bench-a",
         "SET ROLE kx_bench; " + InsertSql("bench-b", "SN-A3"), false},
        {"a name no bench has", "bench-a", InsertSql("bench-x", "SN-A4"), false},
        {"the other bench, its own name", "bench-b", InsertSql("bench-b", "SN-B1"), true},
        {"a role the benches share", "bench", InsertSql("bench-c", "SN-C1"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        EXPECT_EQ(cluster.Query(c.sql, c.role, &failure).has_value(), c.allowed) << failure;
        if (!c.allowed) EXPECT_NE(failure.find("row-level security"), std::string::npos) << failure;
    }
    EXPECT_EQ(Owner("SELECT bench, serial_number FROM kx_line.units ORDER BY serial_number"),
              "bench-a|SN-A1\nbench-b|SN-B1\nbench-c|SN-C1");

    // The station's own path: bench-a's sender adds bench-a's units, and
    // sees every bench's PASS.
    LineSettings settings;
    settings.connection = cluster.Connection("bench-a");
    settings.bench = "bench-a";
    settings.retry_seconds = 1;
    Notices notices;
    {
        LineSender sender(settings, temp.path(),
                          [&](const std::string& line) { notices.Add(line); });
        sender.Recording(MakeRecord("00:A0:C9:00:00:0A", "SN-A5"));
        sender.Accepted("", "SN-B1");
        ASSERT_TRUE(sender.WaitSent(60s));
    }
    EXPECT_EQ(Owner("SELECT bench FROM kx_line.units WHERE serial_number = 'SN-A5'"), "bench-a");
    EXPECT_EQ(notices.Count("Repeated serial number SN-B1 on the line: PASS on bench bench-b"), 1u)
        << ::testing::PrintToString(notices.Lines());
    // A row under another name, through the station's own insert.
    LineDatabase bench_a(settings.connection);
    std::string error;
    std::vector<std::string> refused;
    ASSERT_TRUE(bench_a.Connect(&error)) << error;
    EXPECT_FALSE(bench_a.Insert({MakeLineRow(MakeRecord("", "SN-A6"), "bench-b", nullptr)},
                                &refused, &error));
    EXPECT_NE(error.find("row-level security"), std::string::npos) << error;
}

}  // namespace
}  // namespace kx::linedb

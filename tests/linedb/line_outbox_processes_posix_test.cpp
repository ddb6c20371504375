// Benches in processes of their own sharing one records folder, their names
// such that an earlier naming gave them one outbox: each sends every one of
// its records to a real PostgreSQL server, none lost.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "linedb/line_start.h"
#include "tests/linedb/line_schema_support.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace kx::linedb {
namespace {

constexpr int kRecordsEach = 400;

pid_t StartPeer(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, KX_OUTBOX_PEER, nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

TEST(LineOutboxProcessesTest, BenchesOnceSharingAnOutboxEachSendEveryRecord) {
    test::PgCluster cluster;
    ASSERT_EQ(cluster.error(), "");
    InitLineSchema(cluster);

    const test::TempDir temp;
    const std::string folder = (temp.path() / "records").string();
    const std::string far_past_64(64, 'b');
    // Two pairs: the same safe file-name part; the same first 64 characters.
    // And two stations given the same name by mistake: one outbox, one lock.
    const std::vector<std::string> benches = {far_past_64 + "1",
                                              far_past_64 + "2",
                                              "bench/1",
                                              "bench:1",
                                              "twin",
                                              "twin"};  // in the server's order
    std::vector<pid_t> peers;
    for (const std::string& bench : benches) {
        peers.push_back(StartPeer({KX_OUTBOX_PEER, folder, bench, cluster.Connection("bench"),
                                   std::to_string(kRecordsEach)}));
        ASSERT_GT(peers.back(), 0) << bench;
    }
    for (std::size_t i = 0; i < peers.size(); ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(peers[i], &status, 0), peers[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << benches[i] << " did not report its outbox sent";
    }
    std::string expected;
    for (std::size_t i = 0; i + 2 < benches.size(); ++i) {
        expected += benches[i] + " " + std::to_string(kRecordsEach) + "\n";
    }
    expected += "twin " + std::to_string(2 * kRecordsEach);
    // Every record has an id of its own: a row sent twice counts once.
    EXPECT_EQ(cluster.Query("SELECT bench || ' ' || count(*) FROM kx_line.units GROUP BY bench "
                            "ORDER BY bench",
                            "kx_line_owner"),
              expected);
}

}  // namespace
}  // namespace kx::linedb

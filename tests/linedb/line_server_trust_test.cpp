// Whom a bench hands its password to: never to a server that has not proved
// who it is (a fake one that declines TLS and asks for the password in
// cleartext gets nothing), unless the settings say so, with a warning; a
// real server with TLS and sslmode=verify-full works, and one whose
// certificate comes from another CA is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "linedb/line_database.h"
#include "linedb/line_start.h"
#include "tests/linedb/line_test_support.h"
#include "tests/support/fake_pg_server.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tftpd_process.h"
#include "tests/support/wait_for.h"

namespace kx::linedb {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "Summer 2026!";

// PGPASSFILE naming a password file of the test's own while it lives.
class PasswordFile {
  public:
    explicit PasswordFile(const std::filesystem::path& file) {
        std::ofstream(file) << "*:*:*:*:" << kPassword << "\n";
        std::filesystem::permissions(
            file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before the sender's thread
        if (const char* former = std::getenv("PGPASSFILE")) former_ = former;
        ::setenv("PGPASSFILE", file.c_str(), 1);
    }
    PasswordFile(const PasswordFile&) = delete;
    PasswordFile& operator=(const PasswordFile&) = delete;
    ~PasswordFile() {
        if (former_) {
            ::setenv("PGPASSFILE", former_->c_str(), 1);
        } else {
            ::unsetenv("PGPASSFILE");
        }
    }

  private:
    std::optional<std::string> former_;
};

TEST(LineServerTrustTest, APasswordGoesOnlyToAServerThatProvedWhoItIs) {
    const struct {
        const char* name;
        bool allow_unverified_server;
        bool handed;
    } cases[] = {
        {"by default", false, false},
        {"with allow_unverified_server = yes", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir temp;
        const PasswordFile password(temp.path() / "pgpass");
        test::FakePgServer server;
        LineSettings settings;
        settings.connection = server.Connection();
        settings.bench = "bench-07";
        settings.retry_seconds = 1;
        settings.allow_unverified_server = c.allow_unverified_server;

        // kx-station --init-line-db.
        std::ostringstream out;
        EXPECT_EQ(InitLineDatabase(settings, out), 1);
        EXPECT_EQ(server.Passwords().size(), c.handed ? 1U : 0U) << out.str();
        EXPECT_EQ(out.str().find("channel binding required") != std::string::npos, !c.handed)
            << out.str();
        EXPECT_EQ(out.str().find(kUnverifiedServerWarning) != std::string::npos, c.handed);

        // The station: the sender tries, and tries again; Memo_set's lines.
        Notices notices;
        const LineStart start = StartLine(settings, temp.path() / "records",
                                          [&](const std::string& line) { notices.Add(line); });
        ASSERT_NE(start.sink, nullptr) << start.memo;
        EXPECT_TRUE(test::WaitFor([&] { return server.Sessions() >= 3; }, 30s));
        start.sink->Stop();
        for (const std::string& handed : server.Passwords()) EXPECT_EQ(handed, kPassword);
        EXPECT_EQ(server.Passwords().empty(), !c.handed);
        EXPECT_EQ(
            start.memo.find("\n" + std::string(kUnverifiedServerWarning)) != std::string::npos,
            c.allow_unverified_server)
            << start.memo;
    }
}

TEST(LineServerTrustTest, VerifyFullReachesTheLineAndAnotherCaIsRefused) {
    const test::PgCluster cluster;
    ASSERT_EQ(cluster.error(), "");
    const test::TempDir temp;
    const std::filesystem::path other_ca = temp.path() / "other-ca.crt";
    ASSERT_EQ(test::RunCommand(
                  {"openssl", "req", "-x509", "-days", "7", "-subj", "/CN=other CA", "-newkey",
                   "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   (temp.path() / "other-ca.key").string(), "-out", other_ca.string()},
                  temp.path() / "openssl.log"),
              0);
    const std::string at =
        "host=127.0.0.1 port=" + std::to_string(cluster.port()) + " dbname=line user=kx_line_owner";
    const struct {
        const char* name;
        std::string connection;
        const char* said;  // empty: the schema is made
    } cases[] = {
        {"verify-full with the line's CA", cluster.Connection("kx_line_owner"), ""},
        {"TLS with channel binding, no certificate checked", at, ""},
        {"verify-full with another CA",
         at + " sslmode=verify-full sslrootcert=" + other_ca.string(), "certificate verify failed"},
        {"TLS turned off", at + " sslmode=disable", "channel binding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineSettings settings;
        settings.connection = c.connection;
        std::ostringstream out;
        EXPECT_EQ(InitLineDatabase(settings, out), c.said[0] == '\0' ? 0 : 1) << out.str();
        EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("Warning"), std::string::npos) << out.str();
    }
}

}  // namespace
}  // namespace kx::linedb

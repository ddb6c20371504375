// The sender against a real PostgreSQL server that stops answering: its
// postmaster or the bench's own backend frozen with SIGSTOP (the kernel
// still accepts the connection and acknowledges what is sent, so nothing on
// the wire tells the client), or the migration lock held by another
// session. Stop() must return within a few seconds whatever the server does
// (checked against a generous 15 s, the bound this behaviour is about), the
// records not sent stay in the outbox, and they arrive once the server
// answers again.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <fstream>
#include <future>
#include <sstream>

#include "linedb/line_schema.h"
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
using Clock = std::chrono::steady_clock;

// The generous bound on Stop(); the goal is well under a second.
constexpr auto kStopBound = 15s;

// Processes frozen for a while, woken again when this goes.
class Frozen {
  public:
    explicit Frozen(std::vector<pid_t> pids) : pids_(std::move(pids)) {
        for (const pid_t pid : pids_) ::kill(pid, SIGSTOP);
    }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;
    ~Frozen() { Thaw(); }
    void Thaw() {
        for (const pid_t pid : pids_) ::kill(pid, SIGCONT);
        pids_.clear();
    }
    std::size_t size() const { return pids_.size(); }

  private:
    std::vector<pid_t> pids_;
};

std::vector<pid_t> Pids(const std::string& lines) {
    std::vector<pid_t> pids;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(line)));
    }
    return pids;
}

class LineDeadlineTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cluster.error(), ""); }

    void InitSchema() { InitLineSchema(cluster); }

    std::unique_ptr<LineSender> Sender(const std::string& role = "bench") {
        LineSettings settings;
        settings.connection = cluster.Connection(role);
        settings.bench = "bench-a";
        settings.retry_seconds = 1;
        return std::make_unique<LineSender>(settings, temp.path() / "records",
                                            [this](const std::string& line) { notices.Add(line); });
    }

    std::string Query(const std::string& sql) {
        return cluster.Query(sql, "postgres").value_or("failed");
    }

    // The postmaster's process, from its pid file.
    pid_t Postmaster() {
        std::ifstream in(Query("SHOW data_directory") + "/postmaster.pid");
        long pid = 0;
        in >> pid;
        return static_cast<pid_t>(pid);
    }

    // Stops the sender on a thread of its own; how long Stop() took, or
    // nullopt when it had not returned within kStopBound (then release()
    // is called to let it end before the test does).
    static std::optional<Clock::duration> TimedStop(LineSender& sender,
                                                    const std::function<void()>& release) {
        const auto start = Clock::now();
        auto stopped = std::async(std::launch::async, [&] { sender.Stop(); });
        const bool in_time = stopped.wait_for(kStopBound) == std::future_status::ready;
        const auto took = Clock::now() - start;
        if (!in_time) release();
        stopped.wait();
        std::cerr << "Stop() took " << std::chrono::duration<double>(took).count() << " s\n";
        return in_time ? std::optional(took) : std::nullopt;
    }

    static std::size_t Unsent(LineSender& sender) {
        std::vector<LineRow> rows;
        std::vector<std::string> unreadable;
        std::uintmax_t end = 0;
        std::string error;
        EXPECT_TRUE(sender.outbox().Unsent(1000, &rows, &unreadable, &end, &error)) << error;
        return rows.size();
    }

    test::PgCluster cluster;
    test::TempDir temp;
    Notices notices;
};

// A server that has stopped answering: it accepts the connection and says
// nothing (the postmaster frozen), or it took the connection and then says
// nothing to a statement (the bench's backend frozen mid-insert).
TEST_F(LineDeadlineTest, StopReturnsWhileTheServerSaysNothingAndTheRowsWait) {
    InitSchema();
    const struct {
        const char* name;
        bool connected_first;  // the bench's backend frozen, else the postmaster
    } cases[] = {{"accepts and never answers", false}, {"stops answering a statement", true}};
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Frozen> frozen;
        if (!c.connected_first) frozen = std::make_unique<Frozen>(std::vector{Postmaster()});
        auto sender = Sender();
        if (c.connected_first) {
            sender->Recording(MakeRecord("", "SN" + std::to_string(sent++)));
            ASSERT_TRUE(sender->WaitSent(60s));
            frozen = std::make_unique<Frozen>(
                Pids(Query("SELECT pid FROM pg_stat_activity WHERE usename = 'bench'")));
        }
        ASSERT_EQ(frozen->size(), 1u);
        for (int i = 0; i < 2; ++i)
            sender->Recording(MakeRecord("", "SN" + std::to_string(sent++)));
        std::this_thread::sleep_for(1s);  // the sender is waiting for the server now
        EXPECT_TRUE(TimedStop(*sender, [&] { frozen->Thaw(); }).has_value())
            << "Stop() had not returned after " << kStopBound.count() << " s";
        EXPECT_EQ(Unsent(*sender), 2u);
    }
    // Once the server answers again the rows arrive, each once.
    auto sender = Sender();
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(cluster.Query("SELECT count(*), count(DISTINCT serial_number) FROM kx_line.units",
                            "kx_line_owner"),
              std::to_string(sent) + "|" + std::to_string(sent));
}

// Any role may take the migration's advisory lock and keep it: the schema
// step gives up within its bound and says why, Stop() returns, and the
// rows arrive once the lock is free.
TEST_F(LineDeadlineTest, AHeldMigrationLockIsGivenUpAndTheRowsArriveOnceItIsFree) {
    using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
    const Connection holder(PQconnectdb(cluster.Connection("bench").c_str()), PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    const std::string lock = "SELECT pg_advisory_lock(" + std::to_string(kLineMigrationLock) + ")";
    PQclear(PQexec(holder.get(), lock.c_str()));
    const auto release = [&] { PQclear(PQexec(holder.get(), "SELECT pg_advisory_unlock_all()")); };

    auto sender = Sender("kx_line_owner");
    for (int i = 0; i < 3; ++i) sender->Recording(MakeRecord("", "SN" + std::to_string(i)));
    const auto start = Clock::now();
    const bool told =
        test::WaitFor([&] { return notices.Count("Line database not reachable: ") > 0; }, 60s);
    std::cerr << "the schema step gave up after "
              << std::chrono::duration<double>(Clock::now() - start).count() << " s\n";
    if (!told) release();
    ASSERT_TRUE(told) << "no notice within 60 s";
    const std::string said = notices.Lines().at(0);
    EXPECT_NE(said.find("cannot be brought up to date"), std::string::npos) << said;
    EXPECT_NE(said.find("another session has held the migration lock"), std::string::npos) << said;
    std::this_thread::sleep_for(1500ms);  // trying for the lock again
    EXPECT_TRUE(TimedStop(*sender, release).has_value());
    EXPECT_EQ(Unsent(*sender), 3u);
    EXPECT_EQ(cluster.Query("SELECT to_regclass('kx_line.units') IS NULL", "kx_line_owner"), "t");

    release();
    sender = Sender("kx_line_owner");
    ASSERT_TRUE(sender->WaitSent(60s));
    EXPECT_EQ(
        cluster.Query("SELECT count(DISTINCT serial_number) FROM kx_line.units", "kx_line_owner"),
        "3");
}

}  // namespace
}  // namespace kx::linedb

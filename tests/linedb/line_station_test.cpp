// Whole benches recording to one line database: the real windows on the
// offscreen platform, simulated units over pseudo-terminals, the companion
// on loopback and a private PostgreSQL cluster. Two benches record to one
// database and the second is warned of a WAN MAC the first passed; the
// database stops in the middle of a run, units go on, and every record is
// there once when it is back; the window closes in a few seconds while the
// database says nothing, and its record arrives at the next start; a bench
// with no database is as it always was; a server posing as the line gets the
// password only when line.conf allows an unverified server, and the window
// then says so.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "linedb/line_database.h"
#include "linedb/line_start.h"
#include "records/csv.h"
#include "tests/e2e/e2e_support.h"
#include "tests/linedb/line_schema_support.h"
#include "tests/support/fake_pg_server.h"
#include "tests/support/pg_cluster.h"

namespace kx::test {
namespace {

const std::string kMacScanned = "00a0c91e6b2f";
const std::string kMac = "00:A0:C9:1E:6B:2F";
const std::string kFirstSn = "KX818V2SN0000012345";
const std::string kSecondSn = "KX818V2SN0000012346";

class LineStationTest : public EndToEndTest {
  protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(cluster.error(), "");
        linedb::InitLineSchema(cluster);
    }

    // A bench's window recording to folder and to the line as bench.
    std::unique_ptr<TestStation> Bench(const std::string& bench,
                                       const std::filesystem::path& folder) {
        auto window = std::make_unique<TestStation>([this] { ++restarts; });
        linedb::LineSettings settings;
        settings.connection = cluster.Connection("bench");
        settings.bench = bench;
        settings.images = served;
        settings.retry_seconds = 1;
        window->Records.Start(folder, settings);
        return window;
    }

    // Makes window the one the test operates (form) and brings it forward;
    // the window operated before comes back.
    std::unique_ptr<TestStation> Operate(std::unique_ptr<TestStation> window) {
        std::swap(form, window);
        form->show();
        QApplication::setActiveWindow(form.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return window;
    }

    void RunUnit(const UnitSimProcess& unit, const std::string& sn) {
        Scan(kMacScanned, sn);
        unit.PowerCycle();
        ASSERT_TRUE(WaitForVerdict("PASS")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    }

    std::string Query(const std::string& sql) {
        return cluster.Query(sql, "kx_line_owner").value_or("failed");
    }

    bool WaitForRows(const std::string& count) {
        return WaitForEvents([&] { return Query("SELECT count(*) FROM kx_line.units") == count; },
                             kStepGuard);
    }

    bool MemoSetHas(const QString& text) {
        return WaitForEvents([&] { return form->Memo_set->toPlainText().contains(text); },
                             kStepGuard);
    }

    static std::size_t CsvRows(const std::filesystem::path& folder) {
        std::size_t rows = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".csv") continue;
            rows += records::ParseCsv(ReadText(entry.path())).rows.size() - 1;
        }
        return rows;
    }

    PgCluster cluster;
};

TEST_F(LineStationTest, TwoBenchesRecordToOneLineAndTheSecondHearsOfARepeatedMac) {
    auto benchB = Bench("bench-b", temp->path() / "records-b");
    form.reset();
    Operate(Bench("bench-a", temp->path() / "records-a"));
    EXPECT_TRUE(form->Memo_set->toPlainText().contains(QString::fromStdString(
        "Line database: host=127.0.0.1 port=" + std::to_string(cluster.port()) +
        " dbname=line user=bench, bench bench-a")));
    const auto unitA = StartUnit("unit-a");
    OpenUnitPort(*unitA);
    RunUnit(*unitA, kFirstSn);
    ASSERT_TRUE(WaitForRows("1"));

    const auto benchA = Operate(std::move(benchB));
    const auto unitB = StartUnit("unit-b");
    OpenUnitPort(*unitB);
    Scan(kMacScanned, kSecondSn);
    ASSERT_TRUE(MemoSetHas(QString::fromStdString(
        "Repeated WAN MAC " + kMac + " on the line: PASS on bench bench-a, unit started ")))
        << form->Memo_set->toPlainText().toStdString();
    unitB->PowerCycle();
    // A warning only: the unit passes as it would have.
    ASSERT_TRUE(WaitForVerdict("PASS"));
    ASSERT_TRUE(WaitForRows("2"));

    EXPECT_EQ(Query("SELECT bench, wan_mac, serial_number, outcome, ended_by, console_bytes > 0, "
                    "zxrouter_crc32, firmware_crc32 FROM kx_line.units ORDER BY bench"),
              "bench-a|" + kMac + "|" + kFirstSn + "|PASS|verdict|t|" + Crc32Hex(bootLoaderImage) +
                  "|" + Crc32Hex(firmwareImage) + "\nbench-b|" + kMac + "|" + kSecondSn +
                  "|PASS|verdict|t|" + Crc32Hex(bootLoaderImage) + "|" + Crc32Hex(firmwareImage));
    EXPECT_EQ(Query("SELECT kind, identity, passes FROM kx_line.repeated_identities"),
              "WAN MAC|" + kMac + "|2");
    EXPECT_FALSE(benchA->Memo_set->toPlainText().contains("on the line"));
    EXPECT_EQ(CsvRows(temp->path() / "records-a"), 1u);
    EXPECT_EQ(CsvRows(temp->path() / "records-b"), 1u);
}

TEST_F(LineStationTest, DatabaseStoppedMidRunUnitsGoOnAndEveryRecordArrivesOnce) {
    const std::filesystem::path folder = temp->path() / "records-a";
    form.reset();
    Operate(Bench("bench-a", folder));
    const auto unit = StartUnit("unit-a");
    OpenUnitPort(*unit);
    Scan(kMacScanned, kFirstSn);
    unit->PowerCycle();
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StepIndex >= 7; }, kUnitGuard));
    ASSERT_TRUE(cluster.Stop());
    ASSERT_TRUE(WaitForVerdict("PASS"));
    ASSERT_TRUE(MemoSetHas("Line database not reachable: "));
    RunUnit(*unit, kSecondSn);
    ASSERT_TRUE(form->Records.Writer()->WaitIdle(kStepGuard));
    EXPECT_EQ(CsvRows(folder), 2u);
    EXPECT_GT(std::filesystem::file_size(folder / "line-outbox-bench-a.txt"), 0u);

    ASSERT_TRUE(cluster.Start()) << cluster.error();
    ASSERT_TRUE(MemoSetHas("Line database reached again"));
    ASSERT_TRUE(WaitForRows("2"));
    EXPECT_EQ(Query("SELECT count(DISTINCT id), string_agg(serial_number, ',' ORDER BY "
                    "serial_number) FROM kx_line.units"),
              "2|" + kFirstSn + "," + kSecondSn);
    EXPECT_TRUE(WaitForEvents(
        [&] { return std::filesystem::file_size(folder / "line-outbox-bench-a.txt") == 0; },
        kStepGuard));
    EXPECT_EQ(form->Memo_set->toPlainText().count("Line database not reachable"), 1);
}

// The bench's own server process frozen (SIGSTOP: the kernel still takes
// what is sent, nothing tells the client) while the window's sender waits
// for it to take a record: the window closes within a few seconds (checked
// against a generous 15 s), the record waits in the outbox and reaches the
// line at the next start.
TEST_F(LineStationTest, TheWindowClosesWhileTheLineSaysNothingAndTheRecordWaits) {
    const std::filesystem::path folder = temp->path() / "records-a";
    form.reset();
    Operate(Bench("bench-a", folder));
    const auto unit = StartUnit("unit-a");
    OpenUnitPort(*unit);
    RunUnit(*unit, kFirstSn);
    ASSERT_TRUE(WaitForRows("1"));
    // The bench's server process and the postmaster, so that a new
    // connection is not answered either.
    const std::string backend =
        cluster.Query("SELECT pid FROM pg_stat_activity WHERE usename = 'bench'").value_or("");
    ASSERT_EQ(backend.find('\n'), std::string::npos) << backend;
    std::ifstream pid_file(cluster.Query("SHOW data_directory").value_or("") + "/postmaster.pid");
    pid_t postmaster = 0;
    pid_file >> postmaster;
    ASSERT_GT(postmaster, 0);
    const std::vector<pid_t> frozen = {static_cast<pid_t>(std::stol(backend)), postmaster};
    struct Thaw {
        const std::vector<pid_t>& pids;
        ~Thaw() {
            for (const pid_t pid : pids) ::kill(pid, SIGCONT);
        }
    } const thaw{frozen};  // whatever fails below
    for (const pid_t pid : frozen) ::kill(pid, SIGSTOP);
    RunUnit(*unit, kSecondSn);
    ASSERT_TRUE(form->Records.Writer()->WaitIdle(kStepGuard));
    QTest::qWait(1000);  // the sender is waiting for the server now

    // Woken again past the bound, so that a window that hangs still ends.
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        closed.wait_for(lock, std::chrono::seconds(15), [&] { return done; });
        for (const pid_t pid : frozen) ::kill(pid, SIGCONT);
    });
    const auto start = std::chrono::steady_clock::now();
    form.reset();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    closed.notify_all();
    watchdog.join();
    std::cerr << "the window closed in " << took.count() << " s\n";
    EXPECT_LT(took.count(), 15.0);
    EXPECT_EQ(CsvRows(folder), 2u);
    EXPECT_GT(std::filesystem::file_size(folder / "line-outbox-bench-a.txt"), 0u);

    Operate(Bench("bench-a", folder));
    ASSERT_TRUE(WaitForRows("2"));
    EXPECT_EQ(Query("SELECT string_agg(serial_number, ',' ORDER BY serial_number) FROM "
                    "kx_line.units"),
              kFirstSn + "," + kSecondSn);
}

TEST_F(LineStationTest, BenchWithoutADatabaseIsUnchanged) {
    // The fixture's window: records started with no line settings.
    const auto unit = StartUnit("unit-a");
    OpenUnitPort(*unit);
    RunUnit(*unit, kFirstSn);
    ASSERT_TRUE(form->Records.Writer()->WaitIdle(kStepGuard));
    EXPECT_EQ(form->Memo_set->toPlainText().split(u'\n', Qt::SkipEmptyParts),
              QStringList{"Records: " + QString::fromStdString(records.string()) +
                          ", locally only (no line database)"});
    EXPECT_EQ(CsvRows(records), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(records)) {
        EXPECT_EQ(entry.path().filename().string().rfind("line-outbox", 0), std::string::npos);
    }
    EXPECT_EQ(Query("SELECT count(*) FROM kx_line.units"), "0");
}

TEST_F(LineStationTest, AServerPosingAsTheLineGetsThePasswordOnlyWhenAllowedAndSaid) {
    const QString warning = QString::fromLatin1(linedb::kUnverifiedServerWarning);
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allow_unverified_server = yes" : "by default");
        const FakePgServer server;
        auto window = std::make_unique<TestStation>([this] { ++restarts; });
        linedb::LineSettings settings;
        settings.connection = server.Connection();
        settings.bench = "bench-a";
        settings.retry_seconds = 1;
        settings.allow_unverified_server = allowed;
        window->Records.Start(temp->path() / (allowed ? "records-allowed" : "records"), settings);
        // The sender's tries: the third begins once the first two are over.
        EXPECT_TRUE(WaitForEvents([&] { return server.Sessions() >= 3; }, kStepGuard));
        EXPECT_EQ(window->Memo_set->toPlainText().contains(warning), allowed)
            << window->Memo_set->toPlainText().toStdString();
        EXPECT_EQ(server.Passwords().empty(), !allowed);
        window.reset();
    }
}

}  // namespace
}  // namespace kx::test

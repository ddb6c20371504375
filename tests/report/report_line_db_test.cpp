// kx-station-report reading the line database: the real program against a
// private PostgreSQL cluster that the station's own code brought up to date
// and filled. The same units given as a records folder must give the same
// page, chart for chart and row for row; a database the report cannot read
// must give a one-line error and no page.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <regex>

#include "linedb/line_schema.h"
#include "records/record_names.h"
#include "tests/report/line_fixture.h"
#include "tests/report/program_peak.h"
#include "tests/support/fake_pg_server.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"

namespace kx::report {
namespace {

namespace fs = std::filesystem;

struct Ran {
    int exit_code = -1;
    std::string out;
    std::string err;
};

Ran RunReport(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KX_REPORT_PROGRAM), arguments);
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The page without what names its source and when it was made, and the
// count of files read (a table is not a folder's files).
std::string Figures(const fs::path& page) {
    QFile in(QString::fromStdString(page.string()));
    if (!in.open(QIODevice::ReadOnly)) return "(no page)";
    QString html = QString::fromUtf8(in.readAll());
    html.remove(QRegularExpression(QStringLiteral("<p class=\"meta\">[^\n]*\n")));
    html.remove(QRegularExpression(QStringLiteral("<tr><th>Files read</th>[^\n]*\n")));
    return html.toStdString();
}

// "N runs, N units, N rows skipped" of the program's summary.
std::string Counts(const std::string& out) {
    const std::size_t from = out.find(": ");
    const std::size_t to = out.find(", ", out.find("rows skipped"));
    return from == std::string::npos || to == std::string::npos
               ? out
               : out.substr(from + 2, to - from - 2);
}

class ReportLineDbTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A half-hour zone: a unit's hour and day differ from UTC's.
        ::setenv("TZ", "<+0530>-5:30", 1);  // NOLINT(concurrency-mt-unsafe): before any thread
        ::tzset();
        dir_ = new test::TempDir("kx-report-db");
        cluster_ = new test::PgCluster();
        if (!cluster_->error().empty()) return;
        units_ = test::MakeLineUnits();
        test::WriteLineFolder(dir_->path() / "records", units_);
        setup_error_ = test::InsertLineUnits(cluster_->Connection("kx_line_owner"), units_);
    }
    static void TearDownTestSuite() {
        delete cluster_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_EQ(cluster_->error(), "");
        ASSERT_EQ(setup_error_, "");
    }

    // This process's environment, with a runtime folder of the program's own.
    static QProcessEnvironment Environment() {
        const fs::path runtime = dir_->path() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           QString::fromStdString(runtime.string()));
        return environment;
    }
    static Ran Report(const QStringList& source, const QStringList& query, const fs::path& page,
                      const QProcessEnvironment& environment = Environment()) {
        return RunReport(
            source + query +
                QStringList{QStringLiteral("-o"), QString::fromStdString(page.string())},
            environment);
    }
    static QStringList Folder() {
        return {QStringLiteral("--records-dir"),
                QString::fromStdString((dir_->path() / "records").string())};
    }
    static QStringList Database(const std::string& connection) {
        return {QStringLiteral("--line-db"), QString::fromStdString(connection)};
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline test::PgCluster* cluster_ = nullptr;
    static inline std::vector<test::LineUnit> units_;
    static inline std::string setup_error_;
};

struct SameCase {
    const char* name;
    std::vector<std::string> days;     // first and last
    std::vector<std::string> benches;  // --bench
};

TEST_F(ReportLineDbTest, TheDatabaseGivesTheFolderSPage) {
    const SameCase cases[] = {
        {"every day", {"2026-12-10", "2026-12-16"}, {}},
        {"the three days", {"2026-12-12", "2026-12-14"}, {}},
        {"the day after midnight", {"2026-12-13", "2026-12-13"}, {}},
        {"the day before midnight", {"2026-12-12", "2026-12-12"}, {}},
        {"one bench", {"2026-12-12", "2026-12-14"}, {"bench-02"}},
        {"two benches", {"2026-12-11", "2026-12-15"}, {"bench-01", "bench-03"}},
        {"a bench with no units", {"2026-12-12", "2026-12-14"}, {"bench-09"}},
        {"days with no units", {"2026-12-01", "2026-12-02"}, {}},
    };
    int n = 0;
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList query = {QStringLiteral("--from"), QString::fromStdString(c.days[0]),
                             QStringLiteral("--to"), QString::fromStdString(c.days[1])};
        for (const std::string& bench : c.benches) {
            query += {QStringLiteral("--bench"), QString::fromStdString(bench)};
        }
        const fs::path folder_page = dir_->path() / ("folder-" + std::to_string(++n) + ".html");
        const fs::path db_page = dir_->path() / ("db-" + std::to_string(n) + ".html");
        const Ran folder = Report(Folder(), query, folder_page);
        const Ran db = Report(Database(cluster_->Connection("bench")), query, db_page);
        ASSERT_EQ(folder.exit_code, 0) << folder.err;
        ASSERT_EQ(db.exit_code, 0) << db.err;
        // The runs the fixture holds in those days and benches.
        std::size_t runs = 0;
        for (const test::LineUnit& unit : units_) {
            const std::string day = records::LocalDay(unit.record.end);
            const bool bench = c.benches.empty() || std::find(c.benches.begin(), c.benches.end(),
                                                              unit.bench) != c.benches.end();
            if (bench && day >= c.days[0] && day <= c.days[1]) ++runs;
        }
        EXPECT_EQ(Counts(db.out).substr(0, Counts(db.out).find(' ')), std::to_string(runs))
            << db.out;
        EXPECT_EQ(Counts(db.out), Counts(folder.out));
        EXPECT_EQ(Figures(db_page), Figures(folder_page));
    }
}

// A PASS judged without an accepted scan is marked as the day file marks it:
// counted apart in the totals, and named so where its identity is seen
// again.
TEST_F(ReportLineDbTest, APassWithoutAnAcceptedIdentityIsMarkedFromEitherSource) {
    const QStringList query = {QStringLiteral("--from"), QStringLiteral("2026-12-13"),
                               QStringLiteral("--to"), QStringLiteral("2026-12-13")};
    const fs::path folder_page = dir_->path() / "unaccepted-folder.html";
    const fs::path db_page = dir_->path() / "unaccepted-db.html";
    const Ran folder = Report(Folder(), query, folder_page);
    const Ran db = Report(Database(cluster_->Connection("bench")), query, db_page);
    ASSERT_EQ(folder.exit_code, 0) << folder.err;
    ASSERT_EQ(db.exit_code, 0) << db.err;
    for (const fs::path& page : {folder_page, db_page}) {
        SCOPED_TRACE(page.filename().string());
        const std::string html = Figures(page);
        EXPECT_NE(html.find("<tr><th>PASS without an accepted identity</th><td class=\"n\">2</td>"),
                  std::string::npos);
        // The identity bench-01's first PASS of the day was programmed with
        // again, by a unit nobody scanned: its serial number and WAN MAC.
        const std::regex sighting(
            "bench-01 · [^<]* · PASS<br>bench-01 · [^<]* · PASS \\(identity not accepted\\)<br>");
        const auto marked = std::distance(std::sregex_iterator(html.begin(), html.end(), sighting),
                                          std::sregex_iterator());
        EXPECT_EQ(marked, 2);
    }
    EXPECT_EQ(Figures(db_page), Figures(folder_page));
}

// bench-03, a bench of two fixtures, shows each fixture's runs under it from
// either source, the same figures; the benches of one unit show none.
TEST_F(ReportLineDbTest, ABenchOfFixturesShowsThemFromEitherSource) {
    const QStringList query = {QStringLiteral("--from"), QStringLiteral("2026-12-12"),
                               QStringLiteral("--to"), QStringLiteral("2026-12-14")};
    const fs::path folder_page = dir_->path() / "fixtures-folder.html";
    const fs::path db_page = dir_->path() / "fixtures-db.html";
    const Ran folder = Report(Folder(), query, folder_page);
    const Ran db = Report(Database(cluster_->Connection("bench")), query, db_page);
    ASSERT_EQ(folder.exit_code, 0) << folder.err;
    ASSERT_EQ(db.exit_code, 0) << db.err;
    for (const fs::path& page : {folder_page, db_page}) {
        SCOPED_TRACE(page.filename().string());
        const std::string html = Figures(page);
        // Twelve runs each over the three days; bench-03 ran the FAIL of
        // bench-01 again on its own row of no fixture.
        const std::regex fixtures(
            "<tr><td>bench-03</td>.*?</tr>\n"
            "<tr><td><span class=\"fixture\">no fixture</span></td><td class=\"n\">1</td>.*?</tr>\n"
            "<tr><td><span class=\"fixture\">Fixture left</span></td><td class=\"n\">12</td>.*?"
            "</tr>\n"
            "<tr><td><span class=\"fixture\">Fixture right</span></td><td class=\"n\">12</td>");
        EXPECT_TRUE(std::regex_search(html, fixtures)) << html;
        std::size_t shown = 0;
        for (std::size_t at = 0; (at = html.find("class=\"fixture\"", at)) != std::string::npos;
             ++at) {
            ++shown;
        }
        EXPECT_EQ(shown, 3u);
    }
    EXPECT_EQ(Figures(db_page), Figures(folder_page));
}

// Rows the report cannot use are skipped and named by their id, as a day
// file's are by file and line; the rest still count.
TEST_F(ReportLineDbTest, RowsItCannotUseAreSkippedWithTheReason) {
    const std::string insert =
        "INSERT INTO kx_line.units (id, bench, port, started_at, ended_at, model, wan_mac,"
        " serial_number, outcome, ended_by, run_time, errors, console_bytes, console_sha256)"
        " VALUES ('00000000-0000-4000-8000-0000000000a1', 'bench-01', '', '-infinity',"
        " '2026-12-20T10:00:00+05:30', '', '', 'SNBADSTART', 'PASS', 'verdict', NULL, '', 0, ''),"
        " ('00000000-0000-4000-8000-0000000000a2', 'bench-01', '', '2026-12-20T10:10:00+05:30',"
        " '2026-12-20T10:11:00+05:30', '', '', 'SNBADRUN', 'PASS', 'verdict',"
        " interval '-5 seconds', '', 0, ''),"
        " ('00000000-0000-4000-8000-0000000000a3', 'bench-01', '', '2026-12-20T10:20:00+05:30',"
        " '2026-12-20T10:21:00+05:30', '', '', 'SNGOOD', 'FAIL', 'verdict',"
        " interval '59.5 seconds', 'No reply to the boot prompt', 0, '')";
    std::string failure;
    ASSERT_TRUE(cluster_->Query(insert, "kx_line_owner", &failure)) << failure;
    const fs::path page = dir_->path() / "skipped.html";
    const Ran ran = Report(Database(cluster_->Connection("bench")),
                           {QStringLiteral("--from"), QStringLiteral("2026-12-20"),
                            QStringLiteral("--to"), QStringLiteral("2026-12-20")},
                           page);
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(Counts(ran.out), "1 runs, 1 units, 2 rows skipped") << ran.out;
    const std::string html = Figures(page);
    EXPECT_NE(html.find("kx_line.units id 00000000-0000-4000-8000-0000000000a1"),
              std::string::npos);
    EXPECT_NE(html.find("start is not a time"), std::string::npos);
    EXPECT_NE(html.find("kx_line.units id 00000000-0000-4000-8000-0000000000a2"),
              std::string::npos);
    EXPECT_NE(html.find("run time unreadable"), std::string::npos);
    EXPECT_NE(html.find("0:01:00"), std::string::npos);  // 59.5 s, rounded as the day files do
}

// A line database whose schema predates identity_accepted is read as it
// was: its units count, none of them marked.
TEST_F(ReportLineDbTest, ASchemaWithoutTheFlagIsReadAsBefore) {
    std::string failure;
    ASSERT_TRUE(
        cluster_->Query("CREATE DATABASE line_v2 OWNER kx_line_owner", "postgres", &failure))
        << failure;
    for (int version = 1; version <= 2; ++version) {
        ASSERT_TRUE(cluster_->Query(std::string(linedb::LineMigrations()[version - 1]) +
                                        ";\nINSERT INTO kx_line.schema_version VALUES (" +
                                        std::to_string(version) + ")",
                                    "kx_line_owner", &failure, "line_v2"))
            << failure;
    }
    ASSERT_TRUE(cluster_->Query(
        "INSERT INTO kx_line.units (id, bench, port, started_at, ended_at, model, wan_mac,"
        " serial_number, outcome, ended_by, run_time, errors, console_bytes, console_sha256)"
        " VALUES ('00000000-0000-4000-8000-0000000000b1', 'bench-01', '',"
        " '2026-12-13T10:00:00+05:30', '2026-12-13T10:01:00+05:30', '', '', 'SNV2', 'PASS',"
        " 'verdict', interval '59 seconds', '', 0, '')",
        "kx_line_owner", &failure, "line_v2"))
        << failure;
    const fs::path page = dir_->path() / "v2.html";
    const Ran ran = Report(Database("host=127.0.0.1 port=" + std::to_string(cluster_->port()) +
                                    " dbname=line_v2 user=bench"),
                           {QStringLiteral("--from"), QStringLiteral("2026-12-13"),
                            QStringLiteral("--to"), QStringLiteral("2026-12-13")},
                           page);
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(Counts(ran.out), "1 runs, 1 units, 0 rows skipped") << ran.out;
    EXPECT_NE(Figures(page).find("<tr><th>PASS without an accepted identity</th><td "
                                 "class=\"n\">0</td>"),
              std::string::npos);
}

// INSERT of count failed units ending on day (from 08:00 +05:30, a second
// apart), each with an error list of error_bytes.
std::string InsertFailures(const std::string& day, int count, long error_bytes) {
    return "INSERT INTO kx_line.units (id, bench, port, started_at, ended_at, model, wan_mac,"
           " serial_number, outcome, ended_by, run_time, errors, console_bytes, console_sha256)"
           " SELECT gen_random_uuid(), 'bench-01', '', t, t + interval '47 s', '', '',"
           " 'SN-" +
           day +
           "-' || n, 'FAIL', 'verdict', interval '47 s',"
           " 'E' || n || repeat('e', " +
           std::to_string(error_bytes) +
           "), 0, ''"
           " FROM generate_series(1, " +
           std::to_string(count) +
           ") AS n,"
           " LATERAL (SELECT timestamptz '" +
           day + " 08:00:00+05:30' + n * interval '1 s') AS x(t)";
}

// The server sends the units a row at a time and the report keeps none of
// them: ten times the rows take about the same memory. A row far longer
// than any unit's is skipped by its id, never held whole.
TEST_F(ReportLineDbTest, MemoryDoesNotGrowWithTheRows) {
    std::string failure;
    ASSERT_TRUE(cluster_->Query(InsertFailures("2027-01-01", 1000, 8192) + ";" +
                                    InsertFailures("2027-01-02", 10000, 8192) + ";" +
                                    InsertFailures("2027-01-03", 1, 8192) + ";" +
                                    InsertFailures("2027-01-03", 1, 80L << 20),
                                "kx_line_owner", &failure))
        << failure;
    const auto run = [&](const char* day) {
        const fs::path page = dir_->path() / ("memory-" + std::string(day) + ".html");
        const test::PeakRun ran = test::RunForPeak(
            {KX_REPORT_PROGRAM, "--line-db", cluster_->Connection("bench"), "--from", day, "--to",
             day, "-o", page.string()},
            {"LC_ALL=C.UTF-8", "XDG_RUNTIME_DIR=" + (dir_->path() / "runtime").string()});
        EXPECT_EQ(ran.exit_code, 0) << day;
        return std::make_pair(ran.peak_mib, Figures(page));
    };
    Environment();  // makes the runtime folder
    const auto [once, once_page] = run("2027-01-01");
    const auto [ten_times, ten_times_page] = run("2027-01-02");
    const auto [long_row, long_row_page] = run("2027-01-03");
    std::printf(
        "peak %.1f MiB over 1,000 rows, %.1f MiB over 10,000, %.1f MiB with an 80 MiB row\n", once,
        ten_times, long_row);
    EXPECT_NE(ten_times_page.find("<th>Runs</th><td class=\"n\">10,000</td>"), std::string::npos);
    EXPECT_LT(ten_times, once + 24);
    EXPECT_NE(long_row_page.find("<th>Runs</th><td class=\"n\">1</td>"), std::string::npos);
    EXPECT_NE(long_row_page.find("row longer than 64 KiB"), std::string::npos);
    EXPECT_LT(long_row, once + 24);
}

// The station's settings file names the same database as --line-db.
TEST_F(ReportLineDbTest, TheStationSSettingsNameTheDatabase) {
    const fs::path config = dir_->path() / "config";
    fs::create_directories(config / "kx-station");
    std::ofstream(config / "kx-station" / "line.conf")
        << "connection = " << cluster_->Connection("bench") << "\nbench = bench-07\n";
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.string()));
    const QStringList query = {QStringLiteral("--from"), QStringLiteral("2026-12-12"),
                               QStringLiteral("--to"), QStringLiteral("2026-12-14")};
    const Ran settings = Report({QStringLiteral("--line-db-settings")}, query,
                                dir_->path() / "settings.html", environment);
    const Ran given =
        Report(Database(cluster_->Connection("bench")), query, dir_->path() / "given.html");
    ASSERT_EQ(settings.exit_code, 0) << settings.err;
    ASSERT_EQ(given.exit_code, 0) << given.err;
    EXPECT_EQ(Figures(dir_->path() / "settings.html"), Figures(dir_->path() / "given.html"));
}

// The password the cluster's roles share, from the libpq password file it made.
std::string ClusterPassword() {
    const char* file = std::getenv("PGPASSFILE");  // NOLINT(concurrency-mt-unsafe)
    std::string line;
    if (file != nullptr) std::getline(std::ifstream(file), line);
    return line.substr(line.rfind(':') + 1);
}

TEST_F(ReportLineDbTest, ADatabaseItCannotReadIsAnErrorAndNoPage) {
    std::string failure;
    // A database with the schema's tables but no version applied, one with
    // none at all, and a role with no right to the units.
    ASSERT_TRUE(cluster_->Query(
        "CREATE SCHEMA IF NOT EXISTS kx_line;"
        " CREATE TABLE IF NOT EXISTS kx_line.schema_version (version integer PRIMARY KEY);"
        " CREATE TABLE IF NOT EXISTS kx_line.units (id uuid);"
        " GRANT USAGE ON SCHEMA kx_line TO PUBLIC;"
        " GRANT SELECT ON ALL TABLES IN SCHEMA kx_line TO PUBLIC;"
        " DROP ROLE IF EXISTS visitor; CREATE ROLE visitor LOGIN PASSWORD '" +
            ClusterPassword() + "'",
        "postgres", &failure))
        << failure;
    const std::string at = "host=127.0.0.1 port=" + std::to_string(cluster_->port());
    const struct {
        const char* name;
        QStringList source;
        const char* said;
    } cases[] = {
        {"no server there", Database("host=127.0.0.1 port=1 dbname=line user=bench"),
         "Connection refused"},
        {"no such database", Database(at + " dbname=nosuch user=bench"),
         "database \"nosuch\" does not exist"},
        {"not a line database", Database(at + " dbname=template1 user=bench"),
         "no table kx_line.units"},
        {"a schema older than the report", Database(at + " dbname=postgres user=bench"),
         "schema is version 0, older than the report reads (1)"},
        {"a login refused", Database(at + " dbname=line user=intruder"),
         "password authentication failed for user \"intruder\""},
        {"no right to read", Database(at + " dbname=line user=visitor"), "permission denied"},
        {"a password on the command line",
         Database(cluster_->Connection("bench") + " password=secret"), "holds a password"},
        {"an unknown service", Database("no-such-service"), "no-such-service"},
        {"an empty connection", Database(""), "no connection given"},
        {"two sources", Folder() + Database(cluster_->Connection("bench")), "give one of"},
        {"settings naming no database",
         {QStringLiteral("--line-db-settings")},
         "name no line database"},
    };
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString((dir_->path() / "no-config").string()));
    environment.insert(QStringLiteral("PGSERVICEFILE"),
                       QString::fromStdString((dir_->path() / "no-services").string()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path page = dir_->path() / "not-written.html";
        const Ran ran = Report(c.source, {QStringLiteral("--from"), QStringLiteral("2026-12-12")},
                               page, environment);
        EXPECT_EQ(ran.exit_code, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
        EXPECT_TRUE(ran.err.starts_with("kx-station-report: ")) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        EXPECT_FALSE(fs::exists(page));
    }
}

// A server that stops answering: the report ends with a one-line error
// within its bound (10 s to connect, 30 s of silence) instead of waiting for
// ever. The units locked by another session keep the report's SELECT
// waiting for a lock it never gets; a frozen postmaster accepts the
// connection (the kernel does) and never answers it.
TEST_F(ReportLineDbTest, AServerThatDoesNotAnswerIsAnErrorInTime) {
    using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
    const Connection holder(PQconnectdb(cluster_->Connection("kx_line_owner").c_str()), PQfinish);
    ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK) << PQerrorMessage(holder.get());
    const auto run = [&](PGconn* conn, const char* sql) {
        PGresult* result = PQexec(conn, sql);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        return ok;
    };
    std::ifstream pid_file(cluster_->Query("SHOW data_directory").value_or("") + "/postmaster.pid");
    pid_t postmaster = 0;
    pid_file >> postmaster;
    ASSERT_GT(postmaster, 0);
    const struct {
        const char* name;
        std::function<void()> hold;
        std::function<void()> free;
    } cases[] = {
        {"a lock it never gets",
         [&] {
             ASSERT_TRUE(run(holder.get(), "BEGIN"));
             ASSERT_TRUE(run(holder.get(), "LOCK TABLE kx_line.units IN ACCESS EXCLUSIVE MODE"));
         },
         [&] { run(holder.get(), "ROLLBACK"); }},
        {"a server that accepts and never answers", [&] { ::kill(postmaster, SIGSTOP); },
         [&] { ::kill(postmaster, SIGCONT); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        const fs::path page = dir_->path() / "not-written.html";
        const auto start = std::chrono::steady_clock::now();
        const Ran ran = Report(Database(cluster_->Connection("bench")),
                               {QStringLiteral("--from"), QStringLiteral("2026-12-12")}, page);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        c.free();
        std::cerr << c.name << ": the report ended after " << took.count() << " s\n";
        EXPECT_EQ(ran.exit_code, 1) << "the report had not ended after 180 s";
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("no answer from the server within"), std::string::npos) << ran.err;
        EXPECT_TRUE(ran.err.starts_with("kx-station-report: ")) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        EXPECT_FALSE(fs::exists(page));
    }
}

// The password goes only to a server that proved who it is: a fake one that
// declines TLS and asks for it in cleartext gets it only when the command
// line allows an unverified server, which the program then warns of. A
// connection libpq cannot parse is named without its text.
TEST_F(ReportLineDbTest, APasswordGoesOnlyToAServerThatProvedWhoItIs) {
    const test::FakePgServer server;
    const QStringList query = {QStringLiteral("--from"), QStringLiteral("2026-12-12")};
    const fs::path page = dir_->path() / "not-written.html";
    const Ran refused = Report(Database(server.Connection()), query, page);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("channel binding required"), std::string::npos) << refused.err;
    EXPECT_TRUE(server.Passwords().empty());

    const Ran allowed = Report(
        Database(server.Connection()) + QStringList{"--allow-unverified-server"}, query, page);
    EXPECT_EQ(allowed.exit_code, 1);
    EXPECT_NE(allowed.err.find("Warning: allow_unverified_server"), std::string::npos)
        << allowed.err;
    EXPECT_EQ(server.Passwords(), std::vector<std::string>{ClusterPassword()});

    const Ran verified =
        Report(Database(cluster_->Connection("bench")) + QStringList{"--allow-unverified-server"},
               query, dir_->path() / "verified.html");
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_EQ(verified.err, "");

    for (const char* connection : {"password=Summer 2026!", "postgresql://bench:S%zzecret@db/line",
                                   "postgresql://bench:S%65cret@[::1/line"}) {
        SCOPED_TRACE(connection);
        const Ran ran = Report(Database(connection), query, page);
        EXPECT_EQ(ran.exit_code, 1);
        EXPECT_NE(ran.err.find("not shown"), std::string::npos) << ran.err;
        for (const char* secret : {"2026", "ecret"}) {
            EXPECT_EQ(ran.err.find(secret), std::string::npos) << ran.err;
        }
    }
    EXPECT_FALSE(fs::exists(page));
}

}  // namespace
}  // namespace kx::report

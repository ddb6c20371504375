// kx_line_bench: how fast records reach the line database.
//
// Runs against a private PostgreSQL cluster started for the run (as the
// tests' harness starts it: initdb and pg_ctl in a temporary folder, fsync
// off, loopback), with a bench's least-privilege role.
//
//   - Verdict to row: a RecordWriter with the line sender, as the window has
//     it; one unit ends every PAUSE ms; for each, the time from the unit's
//     end (the verdict) to the moment the database took its row
//     (received_at - ended_at, both from this machine's clock).
//   - A returning database: the server is stopped, BACKLOG records are
//     written (they queue in the outbox), the server is started again, and
//     the rows per second the sender gets into it are measured from the
//     rows' own received_at, and from the start to an empty outbox.
//
//   kx_line_bench [UNITS [BACKLOG [PAUSE_MS]]]   default 200 5000 20
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linedb/line_sender.h"
#include "linedb/line_start.h"
#include "records/record_writer.h"
#include "records/unit_id.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using kx::records::UnitRecord;

UnitRecord Unit(int number) {
    UnitRecord record;
    record.id = kx::records::NewUnitId();
    record.start = std::chrono::system_clock::now() - 45s;
    record.end = std::chrono::system_clock::now();
    record.run_time = 44s;
    record.port = "/dev/ttyUSB0";
    record.model = "KX-R818 V2";
    char serial[32];
    std::snprintf(serial, sizeof serial, "KX818V2SN%010d", number);
    record.serial_number = serial;
    record.wan_mac = "00:A0:C9:00:00:00";
    record.outcome = kx::records::Outcome::kPass;
    record.console = {std::string(19000, 'x')};
    record.console_bytes = 19000;
    return record;
}

std::vector<double> Column(const kx::test::PgCluster& cluster, const std::string& sql) {
    std::vector<double> values;
    std::istringstream lines(cluster.Query(sql, "kx_line_owner").value_or(""));
    for (std::string line; std::getline(lines, line);) values.push_back(std::stod(line));
    std::sort(values.begin(), values.end());
    return values;
}

double At(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

void VerdictToRow(kx::test::PgCluster& cluster, const std::filesystem::path& folder, int units,
                  int pauseMs) {
    kx::linedb::LineSettings settings;
    settings.connection = cluster.Connection("bench");
    settings.bench = "bench-latency";
    auto line = std::make_shared<kx::linedb::LineSender>(settings, folder, nullptr);
    {
        kx::records::RecordWriter writer(folder, nullptr, "bench-pc", folder / "unwritten", line);
        for (int i = 0; i < units; ++i) {
            writer.UnitEnded(Unit(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        writer.WaitIdle(60s);
    }
    line->WaitSent(120s);
    line->Stop();
    const auto ms = Column(cluster,
                           "SELECT extract(epoch FROM received_at - ended_at) * 1000 "
                           "FROM kx_line.units WHERE bench = 'bench-latency'");
    std::printf("line_verdict_to_row_units %zu\n", ms.size());
    std::printf("line_verdict_to_row_median_ms %.2f\n", At(ms, 0.5));
    std::printf("line_verdict_to_row_p99_ms %.2f\n", At(ms, 0.99));
    std::printf("line_verdict_to_row_max_ms %.2f\n", At(ms, 1.0));
}

void ReturningDatabase(kx::test::PgCluster& cluster, const std::filesystem::path& folder,
                       int backlog) {
    kx::linedb::LineSettings settings;
    settings.connection = cluster.Connection("bench");
    settings.bench = "bench-backlog";
    settings.retry_seconds = 1;
    cluster.Stop();
    kx::linedb::LineSender sender(settings, folder, nullptr);
    for (int i = 0; i < backlog; ++i) sender.Recording(Unit(i));
    const auto started = std::chrono::steady_clock::now();
    cluster.Start();
    sender.WaitSent(600s);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string counted =
        cluster
            .Query(
                "SELECT count(*) || ' ' || extract(epoch FROM max(received_at) - "
                "min(received_at)) FROM kx_line.units WHERE bench = 'bench-backlog'",
                "kx_line_owner")
            .value_or("0 0");
    double rows = 0;
    double seconds = 0;
    std::sscanf(counted.c_str(), "%lf %lf", &rows, &seconds);
    std::printf("line_backlog_rows %.0f\n", rows);
    std::printf("line_backlog_insert_seconds %.3f\n", seconds);
    std::printf("line_backlog_rows_per_s %.0f\n", seconds > 0 ? rows / seconds : 0);
    std::printf("line_backlog_start_to_empty_seconds %.3f\n", wall);
    std::printf("line_backlog_rows_per_s_start_to_empty %.0f\n", rows / wall);
}

}  // namespace

int main(int argc, char** argv) {
    const int units = argc > 1 ? std::atoi(argv[1]) : 200;
    const int backlog = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 20;
    kx::test::PgCluster cluster;
    if (!cluster.error().empty()) {
        std::fprintf(stderr, "kx_line_bench: %s\n", cluster.error().c_str());
        return 1;
    }
    kx::linedb::LineSettings owner;
    owner.connection = cluster.Connection("kx_line_owner");
    std::ostringstream out;
    if (kx::linedb::InitLineDatabase(owner, out) != 0) {
        std::fprintf(stderr, "%s", out.str().c_str());
        return 1;
    }
    const kx::test::TempDir temp("kx-line-bench");
    VerdictToRow(cluster, temp.path() / "latency", units, pauseMs);
    ReturningDatabase(cluster, temp.path() / "backlog", backlog);
    return 0;
}

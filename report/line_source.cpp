#include "line_source.h"

#include <memory>
#include <utility>
#include <vector>

#include "line_database.h"
#include "line_pg_result.h"
#include "line_settings.h"
#include "line_unit.h"

namespace kx::report {
namespace {

using records::PgResult;
using records::PgText;

// The oldest schema whose units table the SELECT below reads.
constexpr int kSchemaRead = 1;
// Seconds to wait for the server to answer a connection.
constexpr const char* kConnectTimeout = "10";
// How far a change of the clock may move a day's first second: the server
// is asked for a little more, and the rows are then held to the days exactly.
constexpr std::int64_t kDayMargin = std::int64_t{3} * 3600;

// Every value as text; times as whole seconds since the epoch, the run time
// in milliseconds (a value that is not a time comes as its own text).
constexpr const char* kSelect =
    "SELECT id::text, bench,"
    " CASE WHEN isfinite(started_at) THEN floor(extract(epoch FROM started_at))::bigint::text"
    " ELSE started_at::text END,"
    " CASE WHEN isfinite(ended_at) THEN floor(extract(epoch FROM ended_at))::bigint::text"
    " ELSE ended_at::text END,"
    " outcome, round(extract(epoch FROM run_time) * 1000)::text, run_time::text,"
    " wan_mac, serial_number, ended_by, errors"
    " FROM kx_line.units"
    " WHERE ended_at >= to_timestamp($1::bigint) AND ended_at < to_timestamp($2::bigint)";

enum Field {
    kId,
    kBench,
    kStart,
    kEnd,
    kOutcome,
    kRunMs,
    kRunTime,
    kWanMac,
    kSerial,
    kEndedBy,
    kErrors
};

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

class LineDatabaseSource : public RecordSource {
  public:
    LineDatabaseSource(std::string connection, bool allow_unverified_server)
        : connection_(std::move(connection)), allow_unverified_server_(allow_unverified_server) {}

    std::string Describe() const override {
        return "line database " + records::DescribeLineConnection(connection_);
    }
    void Read(const Query& query, RowSink& sink) override;

  private:
    Connection Connect() const;
    void CheckSchema(PGconn* conn) const;
    void Fail(const std::string& message) const { throw SourceError(Describe() + ": " + message); }

    std::string connection_;
    bool allow_unverified_server_;
};

Connection LineDatabaseSource::Connect() const {
    const std::string expanded = records::ExpandLineConnection(connection_);
    // Ours first: what the connection gives, later, overrides them; all but
    // channel_binding, last (records::LineChannelBinding).
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", "channel_binding",
                              nullptr};
    const char* values[] = {kConnectTimeout, "kx-station-report", expanded.c_str(),
                            records::LineChannelBinding(connection_, allow_unverified_server_),
                            nullptr};
    Connection conn(PQconnectdbParams(keywords, values, 1), PQfinish);
    if (!conn) Fail("out of memory");
    if (PQstatus(conn.get()) != CONNECTION_OK) Fail(PgText(PQerrorMessage(conn.get())));
    return conn;
}

void LineDatabaseSource::CheckSchema(PGconn* conn) const {
    const PgResult tables(PQexec(conn,
                                 "SELECT to_regclass('kx_line.units') IS NOT NULL,"
                                 " to_regclass('kx_line.schema_version') IS NOT NULL"));
    if (!tables.Ok()) Fail(tables.Error());
    if (std::string_view(PQgetvalue(tables.get(), 0, 0)) != "t") {
        Fail(
            "no line database there (no table kx_line.units); kx-station --init-line-db makes one");
    }
    int version = 0;
    if (std::string_view(PQgetvalue(tables.get(), 0, 1)) == "t") {
        const PgResult found(
            PQexec(conn, "SELECT coalesce(max(version), 0) FROM kx_line.schema_version"));
        if (!found.Ok()) Fail(found.Error());
        version = std::stoi(PQgetvalue(found.get(), 0, 0));
    }
    if (version < kSchemaRead) {
        Fail("the line database's schema is version " + std::to_string(version) +
             ", older than the report reads (" + std::to_string(kSchemaRead) +
             "); kx-station --init-line-db brings it up to date");
    }
}

// The SELECT with the benches' filter and its order: the order the units
// ended, as a shared folder's day files hold them.
std::string SelectSql(std::size_t benches) {
    std::string sql = kSelect;
    if (benches > 0) {
        sql += " AND bench IN (";
        for (std::size_t i = 0; i < benches; ++i) {
            sql += (i > 0 ? ", $" : "$") + std::to_string(i + 3);
        }
        sql += ")";
    }
    return sql + " ORDER BY ended_at, id";
}

LineUnitText RowText(const PGresult* result) {
    const auto text = [&](Field field) {
        return std::string_view(PQgetvalue(result, 0, field),
                                static_cast<std::size_t>(PQgetlength(result, 0, field)));
    };
    LineUnitText unit{text(kBench),   text(kStart),  text(kEnd),    text(kOutcome), std::nullopt,
                      text(kRunTime), text(kWanMac), text(kSerial), text(kEndedBy), text(kErrors)};
    if (PQgetisnull(result, 0, kRunMs) == 0) unit.run_ms = text(kRunMs);
    return unit;
}

void LineDatabaseSource::Read(const Query& query, RowSink& sink) {
    const Connection conn = Connect();
    CheckSchema(conn.get());
    const std::string from = std::to_string(LocalDayStart(query.first_day) - kDayMargin);
    const std::string to = std::to_string(LocalDayStart(query.last_day + 1) + kDayMargin);
    std::vector<const char*> values = {from.c_str(), to.c_str()};
    for (const std::string& bench : query.benches) values.push_back(bench.c_str());
    const std::string sql = SelectSql(query.benches.size());
    if (PQsendQueryParams(conn.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0) == 0 ||
        PQsetSingleRowMode(conn.get()) == 0) {
        Fail(PgText(PQerrorMessage(conn.get())));
    }
    sink.Opened("kx_line.units");
    UnitRow row;
    std::string failure;
    while (PGresult* next = PQgetResult(conn.get())) {
        const PgResult result(next);
        if (PQresultStatus(next) != PGRES_SINGLE_TUPLE) {
            if (!result.Ok() && failure.empty()) failure = result.Error();
            continue;  // the end of the rows, or a failure: read to the end
        }
        if (auto skipped = DecodeLineUnit(RowText(next), row)) {
            skipped->where = "kx_line.units id " + std::string(PQgetvalue(next, 0, kId));
            sink.Skip(*skipped);
        } else if (query.WantsDay(row.end.Day())) {
            sink.Take(row);
        }
    }
    if (!failure.empty()) Fail(failure);
}

}  // namespace

bool SettingsLineConnection(std::string* connection, bool* allow_unverified_server,
                            std::string* error) {
    records::LineSettings settings;
    if (!records::LoadLineSettings(records::LineSettingsFiles(), &settings, error)) return false;
    if (!settings.Enabled()) {
        *error = "the station's settings name no line database (connection in line.conf)";
        return false;
    }
    *connection = settings.connection;
    *allow_unverified_server = settings.allow_unverified_server;
    return true;
}

std::unique_ptr<RecordSource> MakeLineSource(const std::string& connection,
                                             bool allow_unverified_server, std::string* error) {
    if (!records::CheckLineConnection(connection, error)) return nullptr;
    return std::make_unique<LineDatabaseSource>(connection, allow_unverified_server);
}

std::string LineSourceWarning(const std::string& connection, bool allow_unverified_server) {
    return allow_unverified_server && !records::LineVerifiesServer(connection)
               ? records::kUnverifiedServerWarning
               : std::string();
}

}  // namespace kx::report

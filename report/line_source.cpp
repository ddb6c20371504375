#include "report/line_source.h"

#include <memory>
#include <utility>
#include <vector>

#include "linedb/line_call.h"
#include "linedb/line_database.h"
#include "linedb/line_pg_result.h"
#include "linedb/line_schema.h"
#include "linedb/line_settings.h"
#include "report/line_unit.h"

namespace kx::report {
namespace {

using linedb::LineCall;
using linedb::PgResult;
using linedb::PgText;

// The oldest schema whose units table the SELECT below reads, the one that
// added identity_accepted (read as not known before it) and the one that
// added fixture (none before it).
constexpr int kSchemaRead = 1;
constexpr int kSchemaIdentityAccepted = 3;
constexpr int kSchemaFixture = 4;
// Seconds to wait for the server to answer a connection; the longest the
// server may then stay silent (a query's answer, each row of the units).
constexpr const char* kConnectTimeout = "10";
constexpr linedb::LineCallBounds kConnectBounds{std::chrono::seconds(10)};
constexpr linedb::LineCallBounds kCallBounds{std::chrono::seconds(30)};
// How far a change of the clock may move a day's first second: the server
// is asked for a little more, and the rows are then held to the days exactly.
constexpr std::int64_t kDayMargin = std::int64_t{3} * 3600;

// Every value as text; times as whole seconds since the epoch, the run time
// in milliseconds (a value that is not a time comes as its own text); the
// last columns, identity_accepted and fixture or NULL, between kSelect and
// kFrom. The texts come cut to kMaxRowBytes + 1 characters, enough to tell a
// row too long to count without ever holding a runaway one.
constexpr const char* kSelect =
    "SELECT id::text, left(bench, 65537),"
    " CASE WHEN isfinite(started_at) THEN floor(extract(epoch FROM started_at))::bigint::text"
    " ELSE started_at::text END,"
    " CASE WHEN isfinite(ended_at) THEN floor(extract(epoch FROM ended_at))::bigint::text"
    " ELSE ended_at::text END,"
    " outcome, round(extract(epoch FROM run_time) * 1000)::text, run_time::text,"
    " left(wan_mac, 65537), left(serial_number, 65537), left(ended_by, 65537),"
    " left(errors, 65537), ";
constexpr const char* kFrom =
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
    kErrors,
    kIdentityAccepted,
    kFixture
};

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

class LineDatabaseSource : public RecordSource {
  public:
    LineDatabaseSource(std::string connection, bool allow_unverified_server)
        : connection_(std::move(connection)), allow_unverified_server_(allow_unverified_server) {}

    std::string Describe() const override {
        return "line database " + linedb::DescribeLineConnection(connection_);
    }
    void Read(const Query& query, RowSink& sink) override;

  private:
    Connection Connect() const;
    int CheckSchema(PGconn* conn) const;
    void Fail(const std::string& message) const { throw SourceError(Describe() + ": " + message); }

    std::string connection_;
    bool allow_unverified_server_;
};

Connection LineDatabaseSource::Connect() const {
    const std::string expanded = linedb::ExpandLineConnection(connection_);
    // Ours first: what the connection gives, later, overrides them; all but
    // channel_binding, last (linedb::LineChannelBinding).
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", "channel_binding",
                              nullptr};
    const char* values[] = {kConnectTimeout, "kx-station-report", expanded.c_str(),
                            linedb::LineChannelBinding(connection_, allow_unverified_server_),
                            nullptr};
    std::string error;
    Connection conn(linedb::LineConnect(keywords, values, kConnectBounds, &error), PQfinish);
    if (!conn) Fail(error);
    return conn;
}

// The schema's version; fails when the report cannot read it.
int LineDatabaseSource::CheckSchema(PGconn* conn) const {
    const PgResult tables =
        LineCall(conn,
                 "SELECT to_regclass('" + std::string(linedb::kUnitsTable) +
                     "') IS NOT NULL, to_regclass('" + std::string(linedb::kSchemaVersionTable) +
                     "') IS NOT NULL",
                 {}, kCallBounds);
    if (!tables.Ok()) Fail(tables.Error());
    if (std::string_view(PQgetvalue(tables.get(), 0, 0)) != "t") {
        Fail("no line database there (no table " + std::string(linedb::kUnitsTable) +
             "); kx-station --init-line-db makes one");
    }
    int version = 0;
    if (std::string_view(PQgetvalue(tables.get(), 0, 1)) == "t") {
        const PgResult found = LineCall(conn, linedb::kSchemaVersionSql, {}, kCallBounds);
        if (!found.Ok()) Fail(found.Error());
        version = std::stoi(PQgetvalue(found.get(), 0, 0));
    }
    if (version < kSchemaRead) {
        Fail("the line database's schema is version " + std::to_string(version) +
             ", older than the report reads (" + std::to_string(kSchemaRead) +
             "); kx-station --init-line-db brings it up to date");
    }
    return version;
}

// The SELECT with the benches' filter and its order: the order the units
// ended, as a shared folder's day files hold them.
std::string SelectSql(std::size_t benches, int version) {
    std::string sql = std::string(kSelect) +
                      (version >= kSchemaIdentityAccepted ? "identity_accepted::text" : "NULL") +
                      (version >= kSchemaFixture ? ", left(fixture, 65537)" : ", NULL") + kFrom;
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
    LineUnitText unit{text(kBench),   text(kStart),           text(kEnd),
                      text(kOutcome), std::nullopt,           text(kRunTime),
                      text(kWanMac),  text(kSerial),          text(kEndedBy),
                      text(kErrors),  text(kIdentityAccepted)};
    unit.fixture = text(kFixture);
    if (PQgetisnull(result, 0, kRunMs) == 0) unit.run_ms = text(kRunMs);
    return unit;
}

void LineDatabaseSource::Read(const Query& query, RowSink& sink) {
    const Connection conn = Connect();
    const int version = CheckSchema(conn.get());
    const std::string from = std::to_string(LocalDayStart(query.first_day) - kDayMargin);
    const std::string to = std::to_string(LocalDayStart(query.last_day + 1) + kDayMargin);
    std::vector<const char*> values = {from.c_str(), to.c_str()};
    for (const std::string& bench : query.benches) values.push_back(bench.c_str());
    const std::string sql = SelectSql(query.benches.size(), version);
    std::string failure;
    if (!linedb::LineSendRows(conn.get(), sql, values, kCallBounds, &failure)) Fail(failure);
    sink.Opened(std::string(linedb::kUnitsTable));
    UnitRow row;
    while (PGresult* next = linedb::LineNextResult(conn.get(), kCallBounds, &failure)) {
        const PgResult result(next);
        if (PQresultStatus(next) != PGRES_SINGLE_TUPLE) {
            if (!result.Ok() && failure.empty()) failure = result.Error();
            continue;  // the end of the rows, or a failure: read to the end
        }
        if (auto skipped = DecodeLineUnit(RowText(next), row)) {
            skipped->where = std::string(linedb::kUnitsTable) + " id " + PQgetvalue(next, 0, kId);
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
    linedb::LineSettings settings;
    if (!linedb::LoadLineSettings(linedb::LineSettingsFiles(), &settings, error)) return false;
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
    if (!linedb::CheckLineConnection(connection, error)) return nullptr;
    return std::make_unique<LineDatabaseSource>(connection, allow_unverified_server);
}

std::string LineSourceWarning(const std::string& connection, bool allow_unverified_server) {
    return allow_unverified_server && !linedb::LineVerifiesServer(connection)
               ? linedb::kUnverifiedServerWarning
               : std::string();
}

}  // namespace kx::report

#include "line_database.h"

#include <utility>

#include "line_pg_result.h"
#include "line_schema.h"

namespace kx::records {
namespace {

// Bounds of every call: seconds to connect, milliseconds per statement. The
// statement timeout is set once connected, so that options given in the
// connection or the service file are kept beside it, not replaced.
constexpr const char* kConnectTimeout = "3";
constexpr const char* kStatementTimeout = "SET statement_timeout = 5000";

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

Options Parse(const std::string& connection, std::string* error) {
    char* message = nullptr;
    Options options(PQconninfoParse(ExpandLineConnection(connection).c_str(), &message),
                    PQconninfoFree);
    if (!options && error != nullptr) *error = PgText(message);
    if (message != nullptr) PQfreemem(message);
    return options;
}

}  // namespace

std::string ExpandLineConnection(const std::string& connection) {
    const bool is_string =
        connection.find('=') != std::string::npos || connection.rfind("postgres", 0) == 0;
    return is_string ? connection : "service=" + connection;
}

bool CheckLineConnection(const std::string& connection, std::string* error) {
    const Options options = Parse(connection, error);
    if (!options) return false;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (std::string_view(option->keyword) == "password" && option->val != nullptr &&
            option->val[0] != '\0') {
            *error =
                "the connection holds a password; keep it in libpq's password file "
                "(~/.pgpass, %APPDATA%\\postgresql\\pgpass.conf) or service file instead";
            return false;
        }
    }
    return true;
}

std::string DescribeLineConnection(const std::string& connection) {
    const Options options = Parse(connection, nullptr);
    if (!options) return "(unreadable connection)";
    std::string text;
    for (const std::string_view shown : {"service", "host", "hostaddr", "port", "dbname", "user"}) {
        for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
            if (option->keyword != shown || option->val == nullptr || option->val[0] == '\0') {
                continue;
            }
            text += (text.empty() ? "" : " ") + std::string(shown) + "=" + option->val;
        }
    }
    return text.empty() ? "(libpq's defaults)" : text;
}

LineDatabase::LineDatabase(std::string connection) : connection_(std::move(connection)) {}

LineDatabase::~LineDatabase() {
    Disconnect();
}

bool LineDatabase::Connect(std::string* error) {
    Disconnect();
    const std::string expanded = ExpandLineConnection(connection_);
    // Ours first: what the settings give, later, overrides them.
    const char* keywords[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                              "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                              "application_name",    "dbname",           nullptr};
    const char* values[] = {kConnectTimeout,  "1",    "5", "2", "2", "10000", "kx-station",
                            expanded.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) {
        if (Run(kStatementTimeout, error)) return true;
    } else {
        *error = conn_ != nullptr ? PgText(PQerrorMessage(conn_)) : "out of memory";
    }
    Disconnect();
    return false;
}

bool LineDatabase::Connected() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

void LineDatabase::Disconnect() {
    if (conn_ != nullptr) PQfinish(std::exchange(conn_, nullptr));
}

bool LineDatabase::Run(const char* sql, std::string* error) {
    const PgResult result(PQexec(conn_, sql));
    if (result.Ok()) return true;
    *error = result.Error();
    return false;
}

int LineDatabase::SchemaVersion(std::string* error) {
    const PgResult exists(
        PQexec(conn_, "SELECT to_regclass('kx_line.schema_version') IS NOT NULL"));
    if (!exists.Ok()) {
        *error = exists.Error();
        return -1;
    }
    if (std::string_view(PQgetvalue(exists.get(), 0, 0)) != "t") return 0;
    const PgResult version(
        PQexec(conn_, "SELECT coalesce(max(version), 0) FROM kx_line.schema_version"));
    if (!version.Ok()) {
        *error = version.Error();
        return -1;
    }
    return std::stoi(PQgetvalue(version.get(), 0, 0));
}

bool LineDatabase::Migrate(int* applied, std::string* error) {
    *applied = 0;
    const std::string lock = "SET LOCAL statement_timeout = 0; SELECT pg_advisory_xact_lock(" +
                             std::to_string(kLineMigrationLock) + ")";
    if (!Run("BEGIN", error)) return false;
    int version = -1;
    bool done = Run(lock.c_str(), error) && (version = SchemaVersion(error)) >= 0;
    const auto& migrations = LineMigrations();
    for (int next = version + 1; done && next <= static_cast<int>(migrations.size()); ++next) {
        const std::string sql = std::string(migrations[next - 1]) +
                                ";\nINSERT INTO kx_line.schema_version (version) VALUES (" +
                                std::to_string(next) + ")";
        done = Run(sql.c_str(), error);
        if (done) ++*applied;
    }
    std::string ignored;
    if (done && Run("COMMIT", error)) return true;
    Run("ROLLBACK", &ignored);
    *applied = 0;
    return false;
}

}  // namespace kx::records

#include "linedb/line_database.h"

#include <utility>

#include "linedb/line_call.h"
#include "linedb/line_pg_result.h"
#include "linedb/line_schema.h"

namespace kx::linedb {
namespace {

// Bounds of every call: seconds to connect, milliseconds per statement on
// the server; the client's own bounds a little longer. The statement timeout
// is set once connected, so that options given in the connection or the
// service file are kept beside it, not replaced.
constexpr const char* kConnectTimeout = "3";
constexpr const char* kStatementTimeout = "SET statement_timeout = 5000";
constexpr std::chrono::seconds kConnectWait{5};
constexpr std::chrono::seconds kStatementWait{10};
// A migration's statements may take longer (an index over many rows), and
// the migration lock is tried for a bounded time: any role may hold it.
constexpr const char* kMigrationTimeouts =
    "SET LOCAL statement_timeout = 60000; SET LOCAL lock_timeout = 10000";
constexpr std::chrono::seconds kMigrationWait{70};
constexpr std::chrono::seconds kMigrationLockWait{10};
constexpr std::chrono::milliseconds kMigrationLockPause{250};

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// libpq's own keywords: the one quoted text of its messages that is shown.
bool IsKeyword(std::string_view text) {
    const Options known(PQconndefaults(), PQconninfoFree);
    for (const PQconninfoOption* option = known.get(); option && option->keyword; ++option) {
        if (text == option->keyword) return true;
    }
    return false;
}

// libpq's message on a connection it cannot parse, with every quoted piece
// of the connection's text that is not a keyword (a password, maybe) left out.
std::string WithoutConnectionText(const std::string& message) {
    std::string text;
    bool hidden = false;
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t open = message.find('"', at);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : message.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string_view quoted(message.data() + open + 1, close - open - 1);
        const bool shown = quoted == "=" || quoted == "]" || IsKeyword(quoted);
        text += message.substr(at, open - at) + '"' + (shown ? std::string(quoted) : "...") + '"';
        hidden = hidden || !shown;
        at = close + 1;
    }
    text += at < message.size() ? message.substr(at) : std::string();
    return hidden ? text + " (the connection's text is not shown: it may hold a password)" : text;
}

Options Parse(const std::string& connection, std::string* error) {
    char* message = nullptr;
    Options options(PQconninfoParse(ExpandLineConnection(connection).c_str(), &message),
                    PQconninfoFree);
    if (!options && error != nullptr) *error = WithoutConnectionText(PgText(message));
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

bool LineVerifiesServer(const std::string& connection) {
    const Options options = Parse(connection, nullptr);
    const Options defaults(PQconndefaults(), PQconninfoFree);
    std::string_view mode;
    for (const Options* from : {&options, &defaults}) {
        for (const PQconninfoOption* option = from->get(); option && option->keyword; ++option) {
            if (mode.empty() && std::string_view(option->keyword) == "sslmode" &&
                option->val != nullptr) {
                mode = option->val;
            }
        }
    }
    return mode == "verify-full";
}

const char* LineChannelBinding(const std::string& connection, bool allow_unverified) {
    return allow_unverified || LineVerifiesServer(connection) ? nullptr : "require";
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

LineDatabase::LineDatabase(std::string connection, bool allow_unverified_server,
                           const std::atomic<bool>* stop)
    : connection_(std::move(connection)),
      allow_unverified_server_(allow_unverified_server),
      stop_(stop) {}

LineDatabase::~LineDatabase() {
    Disconnect();
}

bool LineDatabase::Connect(std::string* error) {
    Disconnect();
    const std::string expanded = ExpandLineConnection(connection_);
    // Ours first: what the settings give, later, overrides them; all but
    // channel_binding, last, which only allow_unverified_server lifts.
    const char* binding = LineChannelBinding(connection_, allow_unverified_server_);
    const char* keywords[] = {"connect_timeout",  "keepalives",
                              "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout",
                              "application_name", "dbname",
                              "channel_binding",  nullptr};
    const char* values[] = {kConnectTimeout,  "1",     "5",    "2", "2", "10000", "kx-station",
                            expanded.c_str(), binding, nullptr};
    conn_ = LineConnect(keywords, values, {kConnectWait, stop_}, error);
    if (conn_ == nullptr) return false;
    if (Run(kStatementTimeout, error)) return true;
    Disconnect();
    return false;
}

bool LineDatabase::Connected() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

void LineDatabase::Disconnect() {
    if (conn_ != nullptr) PQfinish(std::exchange(conn_, nullptr));
}

PgResult LineDatabase::Call(const std::string& sql, const std::vector<const char*>& values,
                            bool migration) {
    if (conn_ == nullptr) return PgResult(nullptr, "no connection to the server");
    const LineCallBounds bounds{migration ? kMigrationWait : kStatementWait, stop_};
    PgResult result = LineCall(conn_, sql, values, bounds);
    if (result.Abandoned()) Disconnect();
    return result;
}

bool LineDatabase::Run(const std::string& sql, std::string* error, bool migration) {
    const PgResult result = Call(sql, {}, migration);
    if (result.Ok()) return true;
    *error = result.Error();
    return false;
}

int LineDatabase::SchemaVersion(std::string* error) {
    const PgResult exists =
        Call("SELECT to_regclass('" + std::string(kSchemaVersionTable) + "') IS NOT NULL");
    if (!exists.Ok()) {
        *error = exists.Error();
        return -1;
    }
    if (std::string_view(PQgetvalue(exists.get(), 0, 0)) != "t") return 0;
    const PgResult version = Call(kSchemaVersionSql);
    if (!version.Ok()) {
        *error = version.Error();
        return -1;
    }
    return std::stoi(PQgetvalue(version.get(), 0, 0));
}

// The migration lock, tried again and again up to its bound: another
// session may hold it for as long as it likes.
bool LineDatabase::LockMigrations(std::string* error) {
    const std::string sql =
        "SELECT pg_try_advisory_xact_lock(" + std::to_string(kLineMigrationLock) + ")";
    const auto until = std::chrono::steady_clock::now() + kMigrationLockWait;
    for (;;) {
        const PgResult result = Call(sql);
        if (!result.Ok()) {
            *error = result.Error();
            return false;
        }
        if (std::string_view(PQgetvalue(result.get(), 0, 0)) == "t") return true;
        if (std::chrono::steady_clock::now() >= until) {
            *error = "another session has held the migration lock (advisory lock " +
                     std::to_string(kLineMigrationLock) + ") for more than " +
                     std::to_string(kMigrationLockWait.count()) + " s";
            return false;
        }
        if (!LinePause(kMigrationLockPause, stop_)) {
            *error = "given up: the station is stopping";
            return false;
        }
    }
}

bool LineDatabase::Migrate(int* applied, std::string* error) {
    *applied = 0;
    if (!Run("BEGIN", error)) return false;
    int version = -1;
    bool done = Run(kMigrationTimeouts, error) && LockMigrations(error) &&
                (version = SchemaVersion(error)) >= 0;
    const auto& migrations = LineMigrations();
    for (int next = version + 1; done && next <= static_cast<int>(migrations.size()); ++next) {
        const std::string sql = std::string(migrations[next - 1]) + ";\nINSERT INTO " +
                                std::string(kSchemaVersionTable) + " (version) VALUES (" +
                                std::to_string(next) + ")";
        done = Run(sql, error, true);
        if (done) ++*applied;
    }
    std::string ignored;
    if (done && Run("COMMIT", error)) return true;
    Run("ROLLBACK", &ignored);
    *applied = 0;
    return false;
}

}  // namespace kx::linedb

// The line database as the bench speaks to it: one libpq connection, used by
// one thread only. Every call is bounded on both sides: each statement runs
// under the server's statement timeout, and the client waits for the
// connection and for each answer no longer than a deadline of its own
// (line_call.h), nor once the stop flag it was given is raised, so that a
// database that is down, slow, or silent after accepting the connection
// costs a few seconds of the sender's thread and never more. A call given
// up drops the connection.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/notice_text.h"
#include "linedb/line_row.h"

struct pg_conn;

namespace kx::linedb {

class PgResult;

// Tells whether connection is usable in a settings file: false with *error
// when libpq cannot parse it or it carries a password. libpq's message on a
// connection it cannot parse quotes the text; *error shows only the quoted
// keywords, never what may be a password.
bool CheckLineConnection(const std::string& connection, std::string* error);

// True when connection has libpq verify the server's certificate and name
// before anything else (sslmode=verify-full, in it or in PGSSLMODE).
bool LineVerifiesServer(const std::string& connection);

// The channel_binding libpq is given after the connection's own, so that
// the password goes only to a server that has proved who it is: "require"
// (SCRAM over TLS bound to the server's certificate; a cleartext or md5
// request, or no authentication, ends the attempt) unless the connection
// verifies the server or allow_unverified is set; null then.
const char* LineChannelBinding(const std::string& connection, bool allow_unverified);

// For Memo_set and standard error when the settings allow an unverified
// server and the connection does not verify it.
constexpr const char* kUnverifiedServerWarning = KX_NOTICE(
    "Notice",
    "Warning: allow_unverified_server = yes: the bench hands its password to a line database "
    "it has not verified (no TLS certificate checked, no channel binding); a server posing "
    "as it may learn the password");

// The connection as libpq takes it: a bare name is a service of libpq's
// service file ("line" is "service=line").
std::string ExpandLineConnection(const std::string& connection);

// The connection without secrets, for the operator ("host=db dbname=line
// user=bench", "service=line").
std::string DescribeLineConnection(const std::string& connection);

// An earlier PASS of an identity on the line.
struct LinePass {
    std::string kind;  // "WAN MAC" or "serial number"
    std::string bench;
    std::string started;  // "2026-12-13T02:11:12Z"
};

class LineDatabase {
  public:
    // allow_unverified_server: as LineSettings's (LineChannelBinding). stop,
    // when given, is raised by another thread to end the call in progress at
    // once (the station closing).
    explicit LineDatabase(std::string connection, bool allow_unverified_server = false,
                          const std::atomic<bool>* stop = nullptr);
    ~LineDatabase();
    LineDatabase(const LineDatabase&) = delete;
    LineDatabase& operator=(const LineDatabase&) = delete;

    // Connects (again), dropping a broken connection first.
    bool Connect(std::string* error);
    bool Connected() const;
    void Disconnect();

    // The schema's version, 0 for a database without one; -1 on a failure.
    int SchemaVersion(std::string* error);
    // Applies the missing migrations under the migration lock, waiting for
    // the lock a bounded time; *applied counts them.
    bool Migrate(int* applied, std::string* error);

    // Adds the rows in one statement; a row whose id is there already is
    // left as it is. A PASS refused by the line's one-PASS rule is added
    // with counted false and named in *refused ("WAN MAC ...").
    bool Insert(const std::vector<LineRow>& rows, std::vector<std::string>* refused,
                std::string* error);
    // The last Insert failed because the server refuses a row for good (a
    // value or a rule of the table), not because of the connection or the
    // role: sent again, it would fail again.
    bool RowRefused() const { return row_refused_; }

    // The latest PASS of each identity given, any bench.
    bool FindPasses(const std::string& wan_mac, const std::string& serial_number,
                    std::vector<LinePass>* found, std::string* error);

  private:
    bool InsertOne(const LineRow& row, bool counted, bool* unique, std::string* error);
    bool Run(const std::string& sql, std::string* error, bool migration = false);
    bool LockMigrations(std::string* error);
    // One bounded call; a call given up drops the connection.
    PgResult Call(const std::string& sql, const std::vector<const char*>& values = {},
                  bool migration = false);

    std::string connection_;
    bool allow_unverified_server_ = false;
    const std::atomic<bool>* stop_;
    pg_conn* conn_ = nullptr;
    bool row_refused_ = false;
};

}  // namespace kx::linedb

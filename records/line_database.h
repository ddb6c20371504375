// The line database as the bench speaks to it: one libpq connection, used by
// one thread only. Every call is bounded: the connection is made with a
// connect timeout and TCP keepalives, and every statement runs under a
// statement timeout, so that a database that is down or slow costs a few
// seconds of the sender's thread and never more.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line_row.h"

struct pg_conn;

namespace kx::records {

// Tells whether connection is usable in a settings file: false with *error
// when libpq cannot parse it or it carries a password.
bool CheckLineConnection(const std::string& connection, std::string* error);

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
    explicit LineDatabase(std::string connection);
    ~LineDatabase();
    LineDatabase(const LineDatabase&) = delete;
    LineDatabase& operator=(const LineDatabase&) = delete;

    // Connects (again), dropping a broken connection first.
    bool Connect(std::string* error);
    bool Connected() const;
    void Disconnect();

    // The schema's version, 0 for a database without one; -1 on a failure.
    int SchemaVersion(std::string* error);
    // Applies the missing migrations; *applied counts them.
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
    bool Run(const char* sql, std::string* error);

    std::string connection_;
    pg_conn* conn_ = nullptr;
    bool row_refused_ = false;
};

}  // namespace kx::records

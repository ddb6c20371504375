// A libpq result, cleared when it goes out of scope, and libpq's messages
// made one-line texts; shared by the line database's files.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <string_view>
#include <utility>

namespace kx::linedb {

// The message on one line (libpq puts hints on lines of their own, indented
// by a tab); "unknown error" when empty.
inline std::string PgText(const char* message) {
    std::string text;
    for (const char* c = message; c != nullptr && *c != '\0'; ++c) {
        const bool space = *c == '\n' || *c == '\t' || *c == '\r' || *c == ' ';
        if (!space) {
            text += *c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? "unknown error" : text;
}

// A result, or a call the client gave up (abandoned says why: no answer in
// time, a stop, a broken connection) after which the connection is dropped.
class PgResult {
  public:
    explicit PgResult(PGresult* result, std::string abandoned = {})
        : value_(result), abandoned_(std::move(abandoned)) {}
    PgResult(PgResult&& other) noexcept
        : value_(std::exchange(other.value_, nullptr)), abandoned_(std::move(other.abandoned_)) {}
    PgResult(const PgResult&) = delete;
    PgResult& operator=(PgResult&&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult() { PQclear(value_); }

    bool Ok() const {
        if (Abandoned()) return false;
        const ExecStatusType status = PQresultStatus(value_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    // A unique index refused the row.
    bool Unique() const {
        const char* state = PQresultErrorField(value_, PG_DIAG_SQLSTATE);
        return state != nullptr && std::string_view(state) == "23505";
    }
    // The server refuses the row for good: a value it cannot take (SQLSTATE
    // class 22) or a rule of the table the row breaks (class 23).
    bool RowRefused() const {
        const char* state = PQresultErrorField(value_, PG_DIAG_SQLSTATE);
        const std::string_view code = state != nullptr ? state : "";
        return code.rfind("22", 0) == 0 || code.rfind("23", 0) == 0;
    }
    bool Abandoned() const { return !abandoned_.empty(); }
    std::string Error() const {
        return Abandoned() ? abandoned_ : PgText(PQresultErrorMessage(value_));
    }
    PGresult* get() const { return value_; }

  private:
    PGresult* value_;
    std::string abandoned_;
};

}  // namespace kx::linedb

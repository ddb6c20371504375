/*
 * Drives libpq's nonblocking API so that connecting, sending and waiting for results never block
 * for longer than 100 ms at a time. Each wait rechecks an optional stop flag and a deadline taken
 * as bounds.silence from the call's start. LineConnect polls the handshake and then makes the
 * connection nonblocking, which Send and Next rely on. LineCall sends one statement and drains all
 * its results. LineSendRows and LineNextResult split this so a caller can pull single-row results
 * one at a time until null. Failures come back as text.
 */
#include "linedb/line_call.h"

#include <algorithm>
#include <thread>

namespace kx::linedb {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at the stop flag.
constexpr milliseconds kSlice{100};

// A null stop pointer means the wait is never stopped.
bool Stopped(const LineCallBounds& bounds) {
    return bounds.stop != nullptr && bounds.stop->load();
}

// Waits for the connection's socket (readable, and writable with write)
// until deadline; false with *error when the wait is given up.
bool Await(PGconn* conn, bool read, bool write, Clock::time_point deadline,
           const LineCallBounds& bounds, std::string* error) {
    // Each pass rechecks the stop flag and the deadline before a wait of at most kSlice, so a stop
    // is noticed within about 100 ms; a zero from the wait just loops.
    for (;;) {
        if (Stopped(bounds)) {
            *error = "given up: the station is stopping";
            return false;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        // The message reports the whole silence rounded up, not the time actually left: 1500 ms
        // reads "2 s".
        if (left.count() <= 0) {
            *error = "no answer from the server within " +
                     std::to_string((bounds.silence.count() + 999) / 1000) + " s";
            return false;
        }
        const int socket = PQsocket(conn);
        if (socket < 0) {
            *error = "no connection to the server";
            return false;
        }
        // A positive result counts as ready, zero as the slice running out, and a negative one as
        // failure.
        const int ready =
            LineWaitSocket(socket, read, write, static_cast<int>(std::min(left, kSlice).count()));
        if (ready > 0) return true;
        if (ready < 0) {
            *error = "waiting for the server failed";
            return false;
        }
    }
}

// Reads what the server sent; false with *error when the connection broke.
bool Consume(PGconn* conn, std::string* error) {
    if (PQconsumeInput(conn) != 0) return true;
    *error = PgText(PQerrorMessage(conn));
    return false;
}

bool Send(PGconn* conn, const std::string& sql, const std::vector<const char*>& values,
          Clock::time_point deadline, const LineCallBounds& bounds, std::string* error) {
    // Without values the simple protocol is used; with them, every parameter is sent as text and
    // the server infers its type.
    const int sent = values.empty()
                         ? PQsendQuery(conn, sql.c_str())
                         : PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()),
                                             nullptr, values.data(), nullptr, nullptr, 0);
    if (sent == 0) {
        *error = PgText(PQerrorMessage(conn));
        return false;
    }
    // A long statement leaves the socket's buffer full: wait until it takes
    // more, reading what the server says meanwhile.
    for (;;) {
        // PQflush returns 0 once everything is sent, 1 while data remains queued, and -1 on
        // failure.
        const int flushed = PQflush(conn);
        if (flushed == 0) return true;
        if (flushed < 0) {
            *error = PgText(PQerrorMessage(conn));
            return false;
        }
        // Input is consumed while waiting, so a server blocked on its own output cannot stall the
        // send.
        if (!Await(conn, true, true, deadline, bounds, error) || !Consume(conn, error)) {
            return false;
        }
    }
}

// The next result once it is whole; null at the end or, with *error set,
// when the wait was given up.
PGresult* Next(PGconn* conn, Clock::time_point deadline, const LineCallBounds& bounds,
               std::string* error) {
    // Once PQisBusy is false, PQgetResult returns without blocking.
    while (PQisBusy(conn) != 0) {
        if (!Await(conn, true, false, deadline, bounds, error) || !Consume(conn, error)) {
            return nullptr;
        }
    }
    return PQgetResult(conn);
}

bool Failed(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    // A null result is not a failure, so a null kept is always replaced by the first result.
    return result != nullptr && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
           status != PGRES_SINGLE_TUPLE;
}

}  // namespace

PGconn* LineConnect(const char* const* keywords, const char* const* values,
                    const LineCallBounds& bounds, std::string* error) {
    PGconn* conn = PQconnectStartParams(keywords, values, 1);
    if (conn == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    const Clock::time_point deadline = Clock::now() + bounds.silence;
    // Right after PQconnectStartParams, libpq expects the caller to act as if polling had asked
    // for writing.
    PostgresPollingStatusType state =
        PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            *error = PgText(PQerrorMessage(conn));
            PQfinish(conn);
            return nullptr;
        }
        if (!Await(conn, state == PGRES_POLLING_READING, state == PGRES_POLLING_WRITING, deadline,
                   bounds, error)) {
            PQfinish(conn);
            return nullptr;
        }
        state = PQconnectPoll(conn);
    }
    if (PQsetnonblocking(conn, 1) != 0) {
        *error = PgText(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

PgResult LineCall(PGconn* conn, const std::string& sql, const std::vector<const char*>& values,
                  const LineCallBounds& bounds) {
    std::string error;
    // One deadline covers sending and every result of this call.
    const Clock::time_point deadline = Clock::now() + bounds.silence;
    if (!Send(conn, sql, values, deadline, bounds, &error)) return PgResult(nullptr, error);
    PGresult* kept = nullptr;
    // All results are drained until null; the connection takes no new statement before that.
    while (PGresult* next = Next(conn, deadline, bounds, &error)) {
        // For results OK, ERROR, OK, kept becomes the ERROR and the second OK is cleared; with no
        // failure, the last result is kept.
        if (Failed(kept)) {
            PQclear(next);  // the first failure is the one that tells
        } else {
            PQclear(kept);
            kept = next;
        }
    }
    if (!error.empty()) {
        PQclear(kept);
        return PgResult(nullptr, error);
    }
    return PgResult(kept);
}

bool LineSendRows(PGconn* conn, const std::string& sql, const std::vector<const char*>& values,
                  const LineCallBounds& bounds, std::string* error) {
    if (!Send(conn, sql, values, Clock::now() + bounds.silence, bounds, error)) return false;
    // Single-row mode must be set right after sending; PQsetSingleRowMode returns 1 when it
    // succeeds.
    if (PQsetSingleRowMode(conn) != 0) return true;
    *error = PgText(PQerrorMessage(conn));
    return false;
}

PGresult* LineNextResult(PGconn* conn, const LineCallBounds& bounds, std::string* error) {
    // Each call gets a fresh deadline, so silence bounds the gap between results, not the whole
    // stream.
    return Next(conn, Clock::now() + bounds.silence, bounds, error);
}

// Returns true once the whole pause has passed and false as soon as stop is set, sleeping in
// slices of at most kSlice.
bool LinePause(std::chrono::milliseconds pause, const std::atomic<bool>* stop) {
    const Clock::time_point until = Clock::now() + pause;
    while (stop == nullptr || !stop->load()) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left.count() <= 0) return true;
        std::this_thread::sleep_for(std::min(left, kSlice));
    }
    return false;
}

}  // namespace kx::linedb

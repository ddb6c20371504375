// Every exchange with the line database's server, bounded on the client's
// side: the connection is made and each statement is sent and answered
// through libpq's non-blocking calls, waiting on the connection's socket in
// short slices so that a deadline or a raised stop flag ends the wait
// whatever the server does (answers, trickles, or stays silent after
// accepting the connection). A call given up leaves the connection in the
// middle of an exchange: the caller drops it (PQfinish does not block on a
// non-blocking connection). libpq 15's PQcancel is not used: it waits with
// no bound for the server to close its side, which is the very hang this
// avoids; the server's own statement_timeout and lock_timeout end what it
// was running.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "linedb/line_pg_result.h"

namespace kx::linedb {

struct LineCallBounds {
    // The longest the server may stay silent during one call; the
    // connection's whole start is held to it too.
    std::chrono::milliseconds silence{10000};
    // Raised by another thread: the call gives up within a slice.
    const std::atomic<bool>* stop = nullptr;
};

// Connects (keywords and values as PQconnectStartParams takes them, dbname
// expanded); the connection in non-blocking mode, or null with *error.
PGconn* LineConnect(const char* const* keywords, const char* const* values,
                    const LineCallBounds& bounds, std::string* error);

// Sends sql (several statements when values is empty) and waits for all of
// its answer: the first failure, else the last result. A call given up
// (deadline, stop, lost connection) is a failed result whose Error() says
// why and whose Abandoned() is true.
PgResult LineCall(PGconn* conn, const std::string& sql, const std::vector<const char*>& values,
                  const LineCallBounds& bounds);

// Sends a query with its values whose rows are then read one by one
// (single-row mode) with LineNextResult.
bool LineSendRows(PGconn* conn, const std::string& sql, const std::vector<const char*>& values,
                  const LineCallBounds& bounds, std::string* error);
// The next result of the query sent, null at its end or when the wait was
// given up (then *error is set).
PGresult* LineNextResult(PGconn* conn, const LineCallBounds& bounds, std::string* error);

// Sleeps for pause, or less when stop is raised; false when it was.
bool LinePause(std::chrono::milliseconds pause, const std::atomic<bool>* stop);

// Waits up to timeout_ms for the socket to be readable (read) or writable
// (write): >0 ready, 0 not yet, <0 a failure. Per system.
int LineWaitSocket(int socket, bool read, bool write, int timeout_ms);

}  // namespace kx::linedb

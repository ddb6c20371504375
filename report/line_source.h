// The line database as the report's source: the units of kx_line.units (the
// station's own table, line_schema.h) read with one SELECT, filtered by the
// server to the days and benches asked for and streamed a row at a time, so
// that memory does not grow with the range. The report only reads: a
// bench's role (SELECT on the table) is enough.
//
// The database keeps times in UTC, without the bench's offset: a unit counts
// on the day and in the hour this computer's time zone (TZ) gives its end,
// which on a line is the benches' own.
//
// Built with the line database (KX_WITH_LINE_DB); line_source_none.cpp
// stands in without it.
#pragma once

#include <memory>
#include <string>

#include "report/record_source.h"

namespace kx::report {

// The connection the station's settings files name (line_settings.h: the
// system's line.conf, then the user's), and whether they allow an unverified
// server. False with *error when a file is unusable or names no connection.
bool SettingsLineConnection(std::string* connection, bool* allow_unverified_server,
                            std::string* error);

// A source for the line database at connection: a libpq connection string
// or a service name of libpq's service file. The password comes from libpq's
// password file or service file: a connection that carries one is refused,
// as one that libpq cannot parse, with *error set (nullptr returned). The
// password goes only to a server that has proved who it is (TLS with
// sslmode=verify-full, or channel binding) unless allow_unverified_server.
// Nothing is connected before Read.
std::unique_ptr<RecordSource> MakeLineSource(const std::string& connection,
                                             bool allow_unverified_server, std::string* error);

// The warning for standard error when allow_unverified_server lets the
// password go to a server connection does not verify; empty otherwise.
std::string LineSourceWarning(const std::string& connection, bool allow_unverified_server);

}  // namespace kx::report

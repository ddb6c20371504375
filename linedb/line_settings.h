// The line database's settings, once per bench PC: which PostgreSQL database
// the bench records to and the bench's name there. They live in a small
// text file of "key = value" lines:
//
//   # the line's database
//   connection = host=line-db.example dbname=line user=bench
//   bench = bench-07   # default: the host name
//
// A '#' at the start of a line or after a space or tab begins a comment,
// except inside a value quoted as in a connection string
// (application_name='line #2'); a '#' right after other text is part of the
// value (application_name=line#2).
// connection is a libpq connection string ("key=value ..." or a
// postgresql:// URI) or the name of a service in libpq's service file;
// bench defaults to the host name. The password stays in libpq's own
// password file or service file: a connection that carries one is refused.
// The bench hands it only to a server it has verified (line_database.h,
// LineChannelBinding); "allow_unverified_server = yes" lifts that, with a
// warning. A bench with no connection records locally only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kx::linedb {

struct LineSettings {
    std::string connection;  // empty: no line database
    std::string bench;
    // The folder the bench serves its images from (their CRC-32 go with
    // each record); empty when not known.
    std::filesystem::path images;
    // Seconds between attempts while the database cannot be reached.
    int retry_seconds = 5;
    // The bench may authenticate to a server it has not verified (no TLS
    // certificate checked, no channel binding): an impersonator may then
    // learn the password.
    bool allow_unverified_server = false;

    bool Enabled() const { return !connection.empty(); }
};

// Reads one settings file's text into settings (keys given there replace
// those already set). False with *error ("line 3: ...") on a line that is
// not "key = value" or names an unknown key.
bool ParseLineSettings(std::string_view text, LineSettings* settings, std::string* error);

// The files read, in order, later ones overriding earlier ones: the
// system's file, then the user's (SettingsFiles).
std::vector<std::filesystem::path> LineSettingsFiles();

// Reads every file of files that exists, in order; bench defaults to
// HostName(). False with *error naming the file on a bad file.
bool LoadLineSettings(const std::vector<std::filesystem::path>& files, LineSettings* settings,
                      std::string* error);

}  // namespace kx::linedb

// A private PostgreSQL cluster for a test: initdb and pg_ctl in a new
// temporary folder, listening on 127.0.0.1 at a free port and on a socket in
// that folder only, stopped and removed at the end. The server refuses to
// run as root, so when the test runs as root its programs run as the
// unprivileged user nobody, who owns the folder.
//
// It holds a database "line", owned by the role kx_line_owner (who brings
// its schema up to date), and a login role "bench" in the group kx_bench (a
// bench's least-privilege role). Every password is in a libpq password file
// that PGPASSFILE names for this process while the cluster lives, so the
// connection strings carry none. The server speaks TLS with a certificate
// for 127.0.0.1 and localhost from a CA of the cluster's own (ca.crt), which
// the connection strings have libpq verify, as a line's benches do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx::test {

class PgCluster {
  public:
    PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;
    ~PgCluster();

    // Empty when the cluster runs; else what went wrong, with its log.
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return port_; }

    // "host=127.0.0.1 port=N dbname=line user=ROLE sslmode=verify-full
    // sslrootcert=CA".
    std::string Connection(const std::string& role = "bench") const;
    // The CA that signed the server's certificate.
    std::filesystem::path ca_file() const { return folder_.path() / "ca.crt"; }

    // Runs sql through psql as role (unaligned, tuples only) in database
    // (default: postgres for the superuser, line for the others); the
    // output, or nullopt with *failure set.
    std::optional<std::string> Query(const std::string& sql, const std::string& role = "postgres",
                                     std::string* failure = nullptr,
                                     const std::string& database = "") const;

    // Stops the server (fast: open connections are cut) and starts it again
    // on the same port.
    bool Stop();
    bool Start();

  private:
    bool MakeCertificates();
    int RunAsServerUser(const std::vector<std::string>& argv, const std::string& log) const;

    TempDir folder_{"kx-pg"};
    std::uint16_t port_ = 0;
    std::string error_;
    std::optional<std::string> formerPassFile_;
    bool running_ = false;
};

}  // namespace kx::test

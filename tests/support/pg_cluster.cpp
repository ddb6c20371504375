#include "tests/support/pg_cluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/tftpd_process.h"

namespace kx::test {
namespace {

constexpr const char* kPassword = "line-test-secret";

std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

std::string Bin(const std::string& program) {
    return std::string(KX_PG_BINDIR) + "/" + program;
}

}  // namespace

// A CA and the server's certificate signed by it, with the openssl program:
// elliptic-curve keys, made in a few milliseconds.
bool PgCluster::MakeCertificates() {
    const std::filesystem::path root = folder_.path();
    { std::ofstream(root / "names.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"; }
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {"openssl",
                                   "req",
                                   "-x509",
                                   "-days",
                                   "7",
                                   "-subj",
                                   "/CN=kx test line CA",
                                   "-keyout",
                                   (root / "ca.key").string(),
                                   "-out",
                                   ca_file().string()};
    std::vector<std::string> request = {"openssl", "req",
                                        "-subj",   "/CN=localhost",
                                        "-keyout", (root / "server.key").string(),
                                        "-out",    (root / "server.csr").string()};
    ca.insert(ca.end(), key.begin(), key.end());
    request.insert(request.end(), key.begin(), key.end());
    std::vector<std::string> sign = {"openssl",
                                     "x509",
                                     "-req",
                                     "-days",
                                     "7",
                                     "-in",
                                     (root / "server.csr").string(),
                                     "-CA",
                                     ca_file().string(),
                                     "-CAkey",
                                     (root / "ca.key").string(),
                                     "-CAcreateserial",
                                     "-extfile",
                                     (root / "names.ext").string(),
                                     "-out",
                                     (root / "server.crt").string()};
    for (const std::vector<std::string>* command : {&ca, &request, &sign}) {
        if (RunCommand(*command, root / "openssl.log") != 0) {
            error_ = "openssl failed: " + ReadText(root / "openssl.log");
            return false;
        }
    }
    // The server reads its key only when no one else may.
    std::filesystem::permissions(root / "server.key", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        for (const char* file : {"server.key", "server.crt"}) {
            if (nobody == nullptr ||
                ::chown((root / file).c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                error_ = "cannot give the server's key to nobody";
                return false;
            }
        }
    }
    return true;
}

int PgCluster::RunAsServerUser(const std::vector<std::string>& argv, const std::string& log) const {
    std::vector<std::string> words;
    if (::geteuid() == 0) words = {"runuser", "-u", "nobody", "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    return RunCommand(words, folder_.path() / log);
}

PgCluster::PgCluster() {
    const std::filesystem::path root = folder_.path();
    { std::ofstream(root / "pw") << kPassword << "\n"; }
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::chown(root.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
            ::chown((root / "pw").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            error_ = "cannot give the cluster's folder to nobody";
            return;
        }
    }
    port_ = FreePort();
    if (RunAsServerUser({Bin("initdb"), "-D", (root / "data").string(), "-U", "postgres",
                         "--auth=scram-sha-256", "--pwfile=" + (root / "pw").string(), "-E", "UTF8",
                         "--locale=C.UTF-8", "--no-sync", "--no-instructions"},
                        "initdb.log") != 0) {
        error_ = "initdb failed: " + ReadText(root / "initdb.log");
        return;
    }
    // The passwords for this process's clients (libpq ignores a file others
    // may read).
    const std::filesystem::path passFile = root / "pgpass";
    {
        std::ofstream out(passFile);
        out << "*:*:*:*:" << kPassword << "\n";
    }
    std::filesystem::permissions(
        passFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tests set it before their threads
    if (const char* former = std::getenv("PGPASSFILE")) formerPassFile_ = former;
    ::setenv("PGPASSFILE", passFile.c_str(), 1);
    if (!MakeCertificates() || !Start()) return;
    const std::string setUp =
        "CREATE ROLE kx_line_owner LOGIN PASSWORD '" + std::string(kPassword) +
        "'; CREATE ROLE kx_bench NOLOGIN; CREATE ROLE bench LOGIN PASSWORD '" + kPassword +
        "' IN ROLE kx_bench; CREATE ROLE kx_supervisor NOLOGIN;";
    std::string failure;
    if (!Query(setUp, "postgres", &failure) ||
        !Query("CREATE DATABASE line OWNER kx_line_owner", "postgres", &failure) ||
        !Query("REVOKE CREATE ON SCHEMA public FROM PUBLIC", "postgres", &failure)) {
        error_ = "setting up the roles failed: " + failure;
    }
}

PgCluster::~PgCluster() {
    Stop();
    if (formerPassFile_) {
        ::setenv("PGPASSFILE", formerPassFile_->c_str(), 1);
    } else {
        ::unsetenv("PGPASSFILE");
    }
}

bool PgCluster::Start() {
    const std::filesystem::path root = folder_.path();
    const std::string options =
        "-k " + root.string() + " -c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
        " -c fsync=off -c ssl=on -c ssl_cert_file=" + (root / "server.crt").string() +
        " -c ssl_key_file=" + (root / "server.key").string();
    if (RunAsServerUser({Bin("pg_ctl"), "-D", (root / "data").string(), "-l",
                         (root / "server.log").string(), "-w", "-o", options, "start"},
                        "pg_ctl.log") != 0) {
        error_ = "the server did not start: " + ReadText(root / "pg_ctl.log") +
                 ReadText(root / "server.log");
        return false;
    }
    running_ = true;
    return true;
}

bool PgCluster::Stop() {
    if (!running_) return true;
    running_ = false;
    return RunAsServerUser({Bin("pg_ctl"), "-D", (folder_.path() / "data").string(), "-m", "fast",
                            "-w", "stop"},
                           "pg_ctl.log") == 0;
}

std::string PgCluster::Connection(const std::string& role) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=line user=" + role +
           " sslmode=verify-full sslrootcert=" + ca_file().string();
}

std::optional<std::string> PgCluster::Query(const std::string& sql, const std::string& role,
                                            std::string* failure,
                                            const std::string& in_database) const {
    const std::string database = !in_database.empty() ? in_database
                                 : role == "postgres" ? "postgres"
                                                      : "line";
    const std::filesystem::path output = folder_.path() / "psql.out";
    std::filesystem::remove(output);
    const int status = RunCommand(
        {Bin("psql"), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
         "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=" + role,
         "-c", sql},
        output);
    std::string text = ReadText(output);
    if (status == 0) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    if (failure != nullptr) *failure = text;
    return std::nullopt;
}

}  // namespace kx::test

"""A private PostgreSQL cluster for a test script, as support/pg_cluster.h is
for the C++ tests: initdb and pg_ctl in a new temporary folder, listening on
127.0.0.1 at a free port and on a socket in that folder only, stopped and
removed at the end. The server refuses to run as root, so its programs run
as the unprivileged user nobody, who owns the folder.

It holds a database "line", owned by the role kx_line_owner, and a login
role "bench" in the group kx_bench. Every role's password is PASSWORD; query() finds it in a password file of the
cluster's folder (other clients are given it their own way). The server
speaks TLS with a certificate for 127.0.0.1 and localhost from a CA of the
cluster's own (ca_file), which connection() has libpq verify."""
import glob
import os
import pwd
import shutil
import socket
import subprocess
import tempfile

PASSWORD = "line-test-secret"


def server_bin():
    """The folder of initdb and pg_ctl: pg_config's, else the newest versioned one."""
    try:
        folder = subprocess.run(["pg_config", "--bindir"], capture_output=True, text=True,
                                check=True).stdout.strip()
        if os.path.isfile(os.path.join(folder, "initdb")):
            return folder
    except (OSError, subprocess.CalledProcessError):
        pass
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    if not found:
        raise RuntimeError("no PostgreSQL server programs (initdb) installed")
    return os.path.dirname(found[-1])


def runs_as_root():
    """Root of the machine, not only of a user namespace (where nobody is not mapped)."""
    try:
        with open("/proc/self/uid_map", encoding="ascii") as mapping:
            return os.geteuid() == 0 and mapping.read().split()[:3] == ["0", "0", "4294967295"]
    except OSError:
        return False


def free_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PgCluster:
    def __init__(self):
        if not runs_as_root():
            raise RuntimeError("the cluster's server runs as nobody, which needs root")
        self.bin = server_bin()
        self.folder = tempfile.mkdtemp(prefix="kx-pg-")
        self.port = free_tcp_port()
        self.running = False
        nobody = pwd.getpwnam("nobody")
        with open(os.path.join(self.folder, "pw"), "w", encoding="ascii") as pw:
            pw.write(PASSWORD + "\n")
        for path in (self.folder, os.path.join(self.folder, "pw")):
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
        self.pass_file = os.path.join(self.folder, "pgpass")
        with open(self.pass_file, "w", encoding="ascii") as out:
            out.write(f"*:*:*:*:{PASSWORD}\n")
        os.chmod(self.pass_file, 0o600)
        self._make_certificates()
        self._as_server_user("initdb", "-D", self.data, "-U", "postgres", "--auth=scram-sha-256",
                             "--pwfile=" + os.path.join(self.folder, "pw"), "-E", "UTF8",
                             "--locale=C.UTF-8", "--no-sync", "--no-instructions")
        self.start()
        self.query("CREATE ROLE kx_line_owner LOGIN PASSWORD '%s'; CREATE ROLE kx_bench NOLOGIN;"
                   " CREATE ROLE bench LOGIN PASSWORD '%s' IN ROLE kx_bench;"
                   " CREATE ROLE kx_supervisor NOLOGIN;" % (PASSWORD, PASSWORD), "postgres")
        self.query("CREATE DATABASE line OWNER kx_line_owner", "postgres")
        self.query("REVOKE CREATE ON SCHEMA public FROM PUBLIC", "postgres")

    @property
    def ca_file(self):
        return os.path.join(self.folder, "ca.crt")

    def _make_certificates(self):
        """The CA and the server's certificate signed by it (elliptic-curve keys)."""
        names = os.path.join(self.folder, "names.ext")
        with open(names, "w", encoding="ascii") as out:
            out.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        at = lambda name: os.path.join(self.folder, name)  # noqa: E731
        for command in (
                ["req", "-x509", "-days", "7", "-subj", "/CN=kx test line CA", "-keyout",
                 at("ca.key"), "-out", self.ca_file, *key],
                ["req", "-subj", "/CN=localhost", "-keyout", at("server.key"), "-out",
                 at("server.csr"), *key],
                ["x509", "-req", "-days", "7", "-in", at("server.csr"), "-CA", self.ca_file,
                 "-CAkey", at("ca.key"), "-CAcreateserial", "-extfile", names, "-out",
                 at("server.crt")]):
            subprocess.run(["openssl", *command], check=True, capture_output=True,
                           stdin=subprocess.DEVNULL)
        nobody = pwd.getpwnam("nobody")
        for name in ("server.key", "server.crt"):
            os.chown(at(name), nobody.pw_uid, nobody.pw_gid)
        os.chmod(at("server.key"), 0o600)

    @property
    def data(self):
        return os.path.join(self.folder, "data")

    def connection(self, role="bench", rootcert=True):
        """The connection a bench uses: verify-full against the cluster's CA,
        named here, or, without rootcert, found where libpq looks by default."""
        text = f"host=127.0.0.1 port={self.port} dbname=line user={role} sslmode=verify-full"
        return text + (f" sslrootcert={self.ca_file}" if rootcert else "")

    def _as_server_user(self, program, *arguments):
        # Its output goes to a file: pg_ctl's server would hold a pipe open.
        log = os.path.join(self.folder, program + ".log")
        with open(log, "wb") as out:
            status = subprocess.call(["runuser", "-u", "nobody", "--",
                                      os.path.join(self.bin, program), *arguments],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        if status != 0:
            raise RuntimeError(f"{program} failed:\n" + open(log, errors="replace").read())

    def start(self):
        options = (f"-k {self.folder} -c listen_addresses=127.0.0.1 -p {self.port}"
                   f" -c fsync=off -c ssl=on -c ssl_cert_file={self.folder}/server.crt"
                   f" -c ssl_key_file={self.folder}/server.key")
        self._as_server_user("pg_ctl", "-D", self.data, "-l", os.path.join(self.folder, "server.log"),
                             "-w", "-o", options, "start")
        self.running = True

    def stop(self):
        if self.running:
            self.running = False
            self._as_server_user("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")

    def query(self, sql, role="kx_line_owner"):
        """psql's unaligned, tuples-only output of sql, run as role."""
        database = "postgres" if role == "postgres" else "line"
        done = subprocess.run(
            [os.path.join(self.bin, "psql"), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
             "-d", f"host=127.0.0.1 port={self.port} dbname={database} user={role}", "-c", sql],
            capture_output=True, text=True, stdin=subprocess.DEVNULL,
            env=dict(os.environ, PGPASSFILE=self.pass_file))
        if done.returncode != 0:
            raise RuntimeError(f"psql failed on {sql!r}: {done.stderr}")
        return done.stdout.rstrip("\n")

    def remove(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

"""The line database a station under wine records to: a private PostgreSQL
cluster on the Linux side (support/pg_cluster.py), its schema made by
kx-station.exe --init-line-db through the Windows libpq, and the bench's
password and the cluster's CA where libpq on Windows looks for them,
%APPDATA%\\postgresql\\pgpass.conf and root.crt in the prefix: the station
connects with sslmode=verify-full, as a line's benches do."""
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pg_cluster import PASSWORD, PgCluster  # noqa: E402

BENCH = "wine-bench"
COLUMNS = ("bench", "port", "wan_mac", "serial_number", "outcome", "ended_by", "console_bytes",
           "console_sha256")


class LineDatabase:
    def __init__(self, wine, station_exe, check):
        self.check = check
        self.cluster = PgCluster()
        prefix = wine[1]
        profiles = [p for p in glob.glob(os.path.join(prefix, "drive_c", "users", "*"))
                    if os.path.basename(p) != "Public"]
        for profile in profiles:
            folder = os.path.join(profile, "AppData", "Roaming", "postgresql")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "pgpass.conf"), "w", encoding="ascii") as out:
                out.write(f"127.0.0.1:{self.cluster.port}:line:*:{PASSWORD}\n")
            shutil.copyfile(self.cluster.ca_file, os.path.join(folder, "root.crt"))
        made = subprocess.run(
            [*wine, station_exe, "--init-line-db", "--line-db",
             self.cluster.connection("kx_line_owner", rootcert=False)],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
            timeout=300)
        check("kx-station.exe --init-line-db made the schema", made.returncode == 0 and
              self.count() == "0", f"{made.returncode} {made.stdout} {made.stderr}")

    def station_arguments(self):
        return ["--line-db", self.cluster.connection("bench", rootcert=False), "--bench", BENCH]

    def count(self):
        return self.cluster.query("SELECT count(*) FROM kx_line.units")

    def stop(self):
        self.cluster.stop()

    def check_row_from_outbox(self, records, row, guard):
        """The unit's row waits in the outbox while the server is down, and is
        in the database exactly once after it is back."""
        outbox = os.path.join(records, f"line-outbox-{BENCH}.txt")

        def outbox_size():
            return os.path.getsize(outbox) if os.path.isfile(outbox) else -1

        def waiting():
            return open(outbox, encoding="utf-8").read() if os.path.isfile(outbox) else ""

        # The row goes to the outbox once the day's CSV file has the unit.
        end = time.monotonic() + guard
        while time.monotonic() < end and row["serial_number"] not in waiting():
            time.sleep(0.5)
        self.check("the unit's row waits in the outbox while the server is down",
                   row["serial_number"] in waiting(), waiting())
        self.cluster.start()
        end = time.monotonic() + guard
        while time.monotonic() < end and (self.count() != "1" or outbox_size() != 0):
            time.sleep(0.5)
        self.check("the outbox was sent and emptied", outbox_size() == 0, outbox_size())
        self.check("the database holds the unit once", self.count() == "1", self.count())
        got = self.cluster.query("SELECT " + ", ".join(COLUMNS) + " FROM kx_line.units")
        with open(os.path.join(records, row["console_log"]), "rb") as log:
            digest = hashlib.sha256(log.read()).hexdigest()
        want = "|".join([BENCH, row["port"], row["wan_mac"], row["serial_number"], "PASS",
                         "verdict", row["console_bytes"], digest])
        self.check("the database's row is the unit's, with its log's SHA-256", got == want,
                   f"{got!r} != {want!r}")

    def remove(self):
        self.cluster.remove()

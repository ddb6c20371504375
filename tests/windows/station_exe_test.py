#!/usr/bin/env python3
"""One unit through kx-station.exe under wine, driven as the operator does.

    station_exe_test.py WINE_RUN PREFIX [--path DIR]... -- KX_UNIT_SIM KX_STATION_EXE

The station runs on wine's X11 driver on a private X server (Xvfb); keys and
clicks come from xdotool, as from a keyboard, a barcode scanner and a mouse.
The unit is the Linux kx-unit-sim on a pseudo-terminal that the prefix sees
as COM42. The station starts its companion kx-tftpd.exe from its own folder
on port 69, so the whole run happens in a private network namespace (with a
user namespace when not root), where port 69 on loopback is the run's own.

A fixtures.conf naming COM42 lies in the prefix's ProgramData: a bench of
several fixtures is Linux only, so the Windows station must leave it unused
and run the one-unit window, its companion serving port 69 as always (the
Windows kx-tftpd refuses --fixture).

Passes when the station's record of the unit says PASS for the scanned MAC
address and serial number on COM42, the unit received the programming
command with them and fetched both images whole, and the companion logged
both images sent.

With KX_WINE_USER set (a Chinese name such as 张三, or a Korean one such as
김철수, which the Chinese ANSI code page cannot hold) the prefix belongs to
that user, so the profile folder bears that name, and wine runs in the
zh_CN.UTF-8 locale (ANSI code page 936), which must exist on the system. The station is then started as from the Start
menu, with no folder given: it must serve its default images folder and
write its records under the profile, and make no other profile folder.

With KX_LINE_DB=1 the station also records to a line database, a private
PostgreSQL cluster on the Linux side reached on loopback through the
Windows libpq (line_db_bench.py). The server is stopped once the window is
up: the unit's row must wait in the station's outbox, and reach the database
exactly once, with the log's SHA-256, when the server is back.
"""
import csv
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

from wine_bench import (GUARD, UnitOnComPort, make_images, split_arguments, stop, wait_for_server,
                        windows_path)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_network import enter_private_network  # noqa: E402
from pg_cluster import runs_as_root  # noqa: E402
from line_db_bench import LineDatabase  # noqa: E402

TITLE = "KX-R818 V2 upgrade vorlane v1.0"
COM = "COM42"
WAN_SCAN, WAN = "00a0c91e6b2f", "00:A0:C9:1E:6B:2F"
SERIAL = "KX818V2SN0000012345"
# Client coordinates of the controls the operator uses, from the window's
# fixed layout: the port list and the open button in the operation group.
PORT_LIST = (176, 29)
OPEN_BUTTON = (60, 100)
RUN_GUARD = 240  # seconds: two 8 s waits, two image fetches, the unit's flashing
failures = []


def check(what, ok, detail=""):
    print(("ok    " if ok else "FAIL  ") + what + ("" if ok else f": {detail}"))
    if not ok:
        failures.append(what)


def start_x_server(work):
    """Xvfb on a free display, large enough for the window at its place."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL,
        stdout=open(os.path.join(work, "xvfb.out"), "wb"), stderr=subprocess.STDOUT)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        number = announced.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def xdotool(display, *arguments):
    return subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=GUARD)


def wait_for_window(display, station):
    end = time.monotonic() + 2 * GUARD
    while time.monotonic() < end and station.poll() is None:
        found = xdotool(display, "search", "--name", f"^{TITLE}$").stdout.split()
        if found:
            time.sleep(1)  # let it finish showing before the first click
            return found[0]
        time.sleep(0.5)
    return None


def click(display, window, place):
    xdotool(display, "mousemove", "--window", window, str(place[0]), str(place[1]), "click", "1")
    time.sleep(0.5)


def type_keys(display, text):
    # Keys go to the window under the pointer, which stays over the station.
    xdotool(display, "type", "--delay", "20", text)
    time.sleep(0.3)


def operate(display, window):
    """Choose COM42, open it, scan the MAC address and the serial number."""
    click(display, window, PORT_LIST)
    type_keys(display, COM)
    xdotool(display, "key", "Return")
    time.sleep(0.5)
    click(display, window, OPEN_BUTTON)
    type_keys(display, WAN_SCAN)
    type_keys(display, SERIAL)


def wait_for_record(records, station):
    end = time.monotonic() + RUN_GUARD
    while time.monotonic() < end and station.poll() is None:
        for path in glob.glob(os.path.join(records, "*.csv")):
            with open(path, newline="", encoding="utf-8") as table:
                rows = list(csv.DictReader(table))
            if rows:
                return rows
        time.sleep(0.5)
    return []


def check_record(rows, records):
    check("one unit recorded", len(rows) == 1, rows)
    if not rows:
        return
    row = rows[0]
    for field, want in (("outcome", "PASS"), ("ended_by", "verdict"), ("port", COM),
                        ("wan_mac", WAN), ("serial_number", SERIAL)):
        check(f"record {field} is {want}", row.get(field) == want, row.get(field))
    log = os.path.join(records, row.get("console_log", ""))
    check("the unit's console log is kept whole", os.path.isfile(log) and
          str(os.path.getsize(log)) == row.get("console_bytes"), log)


def check_unit(record_path, images):
    with open(record_path, encoding="utf-8") as record:
        power_ons = json.load(record)["power_ons"]
    setmac = [p["setmac"]["line"] for p in power_ons if p.get("setmac")]
    check("the unit got the programming command for the scanned unit",
          setmac == [f'setmac {WAN} "{SERIAL}" 61803398'], setmac)
    fetched = {f["file"]: f for p in power_ons for f in p.get("fetches", []) if f.get("ok")}
    for name, data in images.items():
        got = fetched.get(name, {})
        check(f"the unit fetched {name} whole", got.get("size") == len(data) and
              got.get("crc32") == f"{zlib.crc32(data):08x}", got)
    written = [p["firmware"] for p in power_ons if p.get("firmware")]
    check("the unit wrote the firmware", any(w.get("ok") for w in written), written)


def check_companion(prefix):
    logs = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local",
                                  "kx-station", "kx-tftpd.log"))
    sent = open(logs[0], encoding="utf-8", errors="replace").read() if logs else ""
    for name in ("zxrouter.img", "firmware.img"):
        check(f"the companion sent {name}", any(f'"{name}" octet' in line and "outcome=done" in line
                                                for line in sent.splitlines()), sent)


def save_screen(display, work):
    if shutil.which("xwd"):
        with open(os.path.join(work, "screen.xwd"), "wb") as picture:
            subprocess.run(["xwd", "-root", "-silent"], env=dict(os.environ, DISPLAY=display),
                           stdout=picture, timeout=GUARD)
        print(f"the screen is in {work}/screen.xwd")


def system_locales():
    """The locales the system has, in lower case, "utf-8" written "utf8"."""
    listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True, check=False)
    return {name.lower().replace("utf-8", "utf8") for name in listed.stdout.split()}


def check_profiles(prefix, user):
    users = os.path.join(prefix, "drive_c", "users")
    check(f"the only profile folders are {user}'s and Public's",
          sorted(os.listdir(users)) == sorted([user, "Public"]), os.listdir(users))


def write_fixtures_file(prefix):
    """The bench's fixtures file where the Windows station looks for it."""
    folder = os.path.join(prefix, "drive_c", "ProgramData", "kx-station")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "fixtures.conf")
    with open(path, "w") as out:
        out.write(f"fixture = left port={COM} interface=eth0\n")
    return path


def main():
    enter_private_network()
    wine, (sim, station_exe) = split_arguments(sys.argv[1:])
    prefix = wine[1]
    user = os.environ.get("KX_WINE_USER")
    line_db = os.environ.get("KX_LINE_DB") == "1"
    if line_db and not runs_as_root():
        print("skipped: the line database's server runs as nobody, which needs root")
        return 77
    if user:
        # Without the locale wine would run in whatever locale there is, and
        # the test would show nothing of code page 936.
        if "zh_cn.utf8" not in system_locales():
            print("FAIL  the zh_CN.UTF-8 locale is missing (scripts/install-deps.sh makes it)")
            return 1
        # wine names the profile after $USER when it makes the prefix, and
        # takes its locale and ANSI code page from LANG.
        os.environ.update(USER=user, LOGNAME=user, LANG="zh_CN.UTF-8")
        os.environ.pop("LC_ALL", None)
    work = tempfile.mkdtemp(prefix="kx-wine-station-")
    x_server, display = start_x_server(work)
    wine = [*wine, "--display", display]
    processes = [x_server]
    line = None
    try:
        subprocess.run(wine, check=True)
        # A prefix kept from an earlier run holds that run's records and
        # companion log, which would answer for this one.
        for earlier in glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData",
                                              "Local", "kx-station")):
            shutil.rmtree(earlier, ignore_errors=True)
        if user:
            local = os.path.join(prefix, "drive_c", "users", user, "AppData", "Local")
            served = os.path.join(local, "kx-station", "images")
            records = os.path.join(local, "kx-station", "records")
            folders = []
        else:
            served = os.path.join(work, "images")
            records = os.path.join(work, "records")
            folders = ["--images-dir", windows_path(served), "--records-dir", windows_path(records)]
        images = make_images(served)
        write_fixtures_file(prefix)
        if line_db:
            line = LineDatabase(wine, station_exe, check)
            folders += line.station_arguments()
        # The unit boots 8 s after the port opens: time for the scans even
        # on a busy machine.
        with UnitOnComPort(wine, COM, sim, work, 69, power_on_delay=8000) as unit:
            with open(os.path.join(work, "station.out"), "wb") as out:
                station = subprocess.Popen(
                    [*wine, station_exe, *folders], cwd=work,
                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            processes.append(station)
            window = wait_for_window(display, station)
            check("the station shows its window", window is not None)
            check("the station started its companion on port 69", wait_for_server(69) is not None)
            if line is not None:
                line.stop()
            if window is not None:
                operate(display, window)
                rows = wait_for_record(records, station)
                check_record(rows, records)
                if line is not None and rows:
                    line.check_row_from_outbox(records, rows[0], RUN_GUARD)
            if failures:
                save_screen(display, work)
        check_unit(unit.record, images)
        check_companion(prefix)
        if user:
            check_profiles(prefix, user)
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix))
        shutil.rmtree(os.path.join(prefix, "drive_c", "ProgramData", "kx-station"),
                      ignore_errors=True)
        stop(processes)
        if line is not None:
            line.remove()
    if failures:
        for name in ("station.out", "sim.out"):
            print(f"--- {name}\n" + open(os.path.join(work, name), errors="replace").read())
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

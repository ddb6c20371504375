#!/usr/bin/env python3
"""kx-tftpd.exe under wine on loopback, against curl and tftp-hpa.

    tftpd_loopback_test.py WINE_RUN PREFIX [--path DIR]... -- KX_TFTPD_EXE
"""
import os
import subprocess
import sys
import tempfile

from wine_bench import (GUARD, free_udp_port, split_arguments, start_tftpd, stop, wait_for_server,
                        windows_path)

failures = []


def check(what, ok, detail=""):
    print(("ok    " if ok else "FAIL  ") + what + ("" if ok else f": {detail}"))
    if not ok:
        failures.append(what)


def curl(port, name, out, *options):
    return subprocess.run(["curl", "-s", "--max-time", "30", *options, "-o", out,
                           f"tftp://127.0.0.1:{port}/{name}"]).returncode


def main():
    wine, (tftpd,) = split_arguments(sys.argv[1:])
    work = tempfile.mkdtemp(prefix="kx-wine-tftpd-")
    served = os.path.join(work, "served")
    os.makedirs(os.path.join(served, "sub"))
    os.makedirs(os.path.join(served, ".private"))
    image = os.urandom(3 * 1024 * 1024 + 77)
    for path, data in (("firmware.img", image), ("sub/zxrouter.img", image[:200000]),
                       (".secret", b"no"), (".private/key", b"no"),
                       ("small.img", image[:2000]), ("notes.txt", b"one\ntwo\n")):
        with open(os.path.join(served, path), "wb") as f:
            f.write(data)
    port = free_udp_port()
    server = start_tftpd(wine, tftpd, served, port, "-", os.path.join(work, "tftpd.out"))
    try:
        answer = wait_for_server(port)
        check("answers a request for a missing file with File not found",
              answer is not None and answer[:4] == b"\x00\x05\x00\x01", answer)
        got = os.path.join(work, "got")
        for label, name, want, options in (
                ("default blocks", "firmware.img", image, ()),
                ("blksize 1468", "firmware.img", image, ("--tftp-blksize", "1468")),
                ("blksize 8", "small.img", image[:2000], ("--tftp-blksize", "8"))):
            rc = curl(port, name, got, *options)
            data = open(got, "rb").read() if os.path.exists(got) else b""
            check(f"curl gets {name} whole ({label})", rc == 0 and data == want, f"rc {rc}")
        rc = curl(port, "/sub/zxrouter.img", got)
        check("a leading slash names the served folder", rc == 0 and
              open(got, "rb").read() == image[:200000], f"rc {rc}")
        hpa = os.path.join(work, "hpa.img")
        subprocess.run(["tftp", "127.0.0.1", str(port), "-m", "octet", "-c", "get",
                        "firmware.img", hpa], timeout=GUARD)
        check("tftp-hpa gets firmware.img whole",
              os.path.exists(hpa) and open(hpa, "rb").read() == image)
        text = os.path.join(work, "notes.txt")
        subprocess.run(["tftp", "127.0.0.1", str(port), "-m", "netascii", "-c", "get",
                        "notes.txt", text], timeout=GUARD)
        check("tftp-hpa gets a text file in netascii",
              os.path.exists(text) and open(text, "rb").read() == b"one\ntwo\n")
        for name in (".secret", ".private/key", "sub/../.secret", "CON", "nul.txt", "COM1",
                     "firmware.img:stream", "sub\\..\\..\\x", "missing.img", "firmware.img."):
            rc = curl(port, name, got)
            check(f"refuses {name!r}", rc in (68, 69), f"curl rc {rc}")
    finally:
        stop([server])
    # A bench of fixtures needs a socket per interface, which Windows lacks:
    # the server says so and does not start.
    said = os.path.join(work, "fixture.out")
    with open(said, "wb") as output:
        refused = subprocess.run(
            [*wine, tftpd, "--address", "127.0.0.1", "--port", str(free_udp_port()),
             "--folder", windows_path(served), "--log-file", "-", "--pid-file", "",
             "--fixture", "left=eth1"],
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT, timeout=GUARD)
    text = open(said, errors="replace").read()
    check("refuses --fixture, saying why", refused.returncode == 1 and
          "--fixture is not supported on Windows" in text, f"rc {refused.returncode}: {text}")
    if failures:
        print(open(os.path.join(work, "tftpd.out"), errors="replace").read())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

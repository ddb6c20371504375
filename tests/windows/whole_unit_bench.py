#!/usr/bin/env python3
"""A whole bench under wine: kx-tftpd.exe, a Linux kx-unit-sim, a test window.

    whole_unit_bench.py WINE_RUN PREFIX [--path DIR]... -- COMn KX_UNIT_SIM KX_TFTPD_EXE TEST_EXE

Makes two images in a private folder, serves them with kx-tftpd.exe on a free
loopback port, starts kx-unit-sim (which powers on 4 s after its console is
opened) on a pseudo-terminal, links that terminal as COMn in the prefix and
lists it under SERIALCOMM, then runs TEST_EXE with KX_TEST_COM=COMn. Passes
when the test passes and the server logged both images sent whole.
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

GUARD = 60  # seconds; a hang guard only


def split_arguments(arguments):
    """The wine command (tools/wine-run.sh PREFIX [--path DIR]...) before "--", the rest after."""
    at = arguments.index("--")
    return arguments[:at], arguments[at + 1:]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_server(port):
    """True once a request for a missing file gets an answer."""
    request = b"\x00\x01missing-file\x00octet\x00"
    end = time.monotonic() + GUARD
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as client:
        client.settimeout(0.5)
        while time.monotonic() < end:
            client.sendto(request, ("127.0.0.1", port))
            try:
                client.recvfrom(600)
                return True
            except socket.timeout:
                continue
    return False


def wait_for_link(path):
    end = time.monotonic() + GUARD
    while time.monotonic() < end:
        if os.path.islink(path):
            return os.readlink(path)
        time.sleep(0.05)
    return None


def main():
    wine, (com, sim, tftpd, test) = split_arguments(sys.argv[1:])
    prefix = wine[1]
    subprocess.run(wine[:2], check=True)
    work = tempfile.mkdtemp(prefix="kx-wine-bench-")
    images = os.path.join(work, "images")
    runtime = os.path.join(work, "run")
    os.makedirs(images)
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(images, "zxrouter.img"), "wb") as image:
        image.write(os.urandom(192 * 1024))
    with open(os.path.join(images, "firmware.img"), "wb") as image:
        image.write(os.urandom(1024 * 1024))
    log = os.path.join(work, "kx-tftpd.log")
    link = os.path.join(prefix, "dosdevices", com.lower())
    value = "KxWineBench"
    port = free_udp_port()
    processes = []
    status = 1
    try:
        with open(os.path.join(work, "tftpd.out"), "wb") as out:
            processes.append(subprocess.Popen(
                [*wine, tftpd, "--address", "127.0.0.1", "--port", str(port),
                 "--folder", windows_path(images), "--log-file", windows_path(log),
                 "--pid-file", ""],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT))
        if not wait_for_server(port):
            print("bench: kx-tftpd.exe did not answer", file=sys.stderr)
            return 1
        with open(os.path.join(work, "sim.out"), "wb") as out:
            processes.append(subprocess.Popen(
                [sim, "--name", "wine-unit", "--server-ip", "127.0.0.1", "--tftp-port", str(port),
                 "--power-on", "open", "--power-on-delay", "4000",
                 "--record", os.path.join(work, "unit.json")],
                env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT))
        terminal = wait_for_link(os.path.join(runtime, "kx-station", "ports", "wine-unit"))
        if terminal is None:
            print("bench: kx-unit-sim announced no terminal", file=sys.stderr)
            return 1
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(terminal, link)
        subprocess.run([*wine, "reg", "add", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM",
                        "/v", value, "/d", com.upper(), "/f"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        status = subprocess.call([*wine, test],
                                 env=dict(os.environ, KX_TEST_COM=com.upper()),
                                 stdin=subprocess.DEVNULL)
        sent = open(log, encoding="utf-8", errors="replace").read()
        for name in ("zxrouter.img", "firmware.img"):
            if f'"{name}" octet' not in sent or "outcome=done" not in sent:
                print(f"bench: kx-tftpd.exe did not send {name} whole:\n{sent}", file=sys.stderr)
                status = status or 1
    finally:
        subprocess.run([*wine, "reg", "delete", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM",
                        "/v", value, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        if os.path.lexists(link):
            os.unlink(link)
    return status


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A whole bench under wine: kx-tftpd.exe, a Linux kx-unit-sim, a test window.

    whole_unit_bench.py WINE_RUN PREFIX [--path DIR]... -- COMn KX_UNIT_SIM KX_TFTPD_EXE TEST_EXE

Makes two images in a private folder, serves them with kx-tftpd.exe on a free
loopback port, starts kx-unit-sim on a pseudo-terminal linked as COMn in the
prefix and listed under SERIALCOMM, then runs TEST_EXE with KX_TEST_COM=COMn.
Passes when the test passes and the server logged both images sent whole.
"""
import os
import subprocess
import sys
import tempfile

from wine_bench import (UnitOnComPort, free_udp_port, make_images, split_arguments,
                        start_tftpd, stop, wait_for_server)


def main():
    wine, (com, sim, tftpd, test) = split_arguments(sys.argv[1:])
    subprocess.run(wine[:2], check=True)
    work = tempfile.mkdtemp(prefix="kx-wine-bench-")
    images = os.path.join(work, "images")
    make_images(images)
    log = os.path.join(work, "kx-tftpd.log")
    port = free_udp_port()
    server = start_tftpd(wine, tftpd, images, port, log, os.path.join(work, "tftpd.out"))
    try:
        if wait_for_server(port) is None:
            print("bench: kx-tftpd.exe did not answer", file=sys.stderr)
            return 1
        with UnitOnComPort(wine, com, sim, work, port):
            status = subprocess.call([*wine, test], env=dict(os.environ, KX_TEST_COM=com.upper()),
                                     stdin=subprocess.DEVNULL)
        sent = open(log, encoding="utf-8", errors="replace").read()
        for name in ("zxrouter.img", "firmware.img"):
            if f'"{name}" octet' not in sent or "outcome=done" not in sent:
                print(f"bench: kx-tftpd.exe did not send {name} whole:\n{sent}", file=sys.stderr)
                status = status or 1
        return status
    finally:
        stop([server])


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a Windows test program under wine with a pseudo-terminal as a COM port.

    pty_com_peer.py WINE_RUN PREFIX [--path DIR]... -- COMn PROGRAM [ARG...]

The pty's slave is linked as comN in the prefix's dosdevices, so that wine
opens it as that port; the program learns the port's name from KX_TEST_COM.
On the master side this script echoes every byte back, except that the
sequence HANGUP_REQUEST closes the master (the far end hangs up) and starts a
fresh pty under the same name. The program's exit status is this script's.
"""
import os
import pty
import select
import subprocess
import sys
import threading
import tty

HANGUP_REQUEST = b"\x04\x04HANGUP\x04\x04"


class Peer:
    def __init__(self, link):
        self.link = link
        self.stopping = False
        self.master = self.slave = -1
        self.fresh_pty()

    def fresh_pty(self):
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)

    def hang_up(self):
        # Closing both ends makes the far side's reads fail, as a cable pulled out.
        os.close(self.master)
        os.close(self.slave)
        self.master = self.slave = -1

    def run(self):
        pending = b""
        while not self.stopping:
            if self.master < 0:
                self.fresh_pty()
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                continue  # nobody has the slave open yet
            pending += data
            if HANGUP_REQUEST in pending:
                pending = b""
                self.hang_up()
                continue
            pending = pending[-len(HANGUP_REQUEST):]
            os.write(self.master, data)


def split_arguments(arguments):
    """The wine command (scripts/wine-run.sh PREFIX [--path DIR]...) before "--", the rest after."""
    at = arguments.index("--")
    return arguments[:at], arguments[at + 1:]


def main():
    wine, (com, *program) = split_arguments(sys.argv[1:])
    prefix = wine[1]
    # Makes the prefix if needed, so that its dosdevices exist.
    subprocess.run(wine[:2], check=True)
    link = os.path.join(prefix, "dosdevices", com.lower())
    peer = Peer(link)
    echo = threading.Thread(target=peer.run, daemon=True)
    echo.start()
    env = dict(os.environ, KX_TEST_COM=com.upper())
    try:
        status = subprocess.call([*wine, *program], env=env)
    finally:
        peer.stopping = True
        echo.join()
        if os.path.lexists(link):
            os.unlink(link)
    sys.exit(status)


if __name__ == "__main__":
    main()

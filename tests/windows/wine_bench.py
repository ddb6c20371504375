"""What the tests under wine share: the wine command line, kx-tftpd.exe on a
loopback port, the two images, and a Linux kx-unit-sim on a pseudo-terminal
that the prefix sees as a COM port."""
import os
import socket
import subprocess
import sys
import time

GUARD = 60  # seconds; a hang guard only


def split_arguments(arguments):
    """The wine command (scripts/wine-run.sh PREFIX [OPTION]...) before "--", the rest after."""
    at = arguments.index("--")
    return arguments[:at], arguments[at + 1:]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_server(port, guard=GUARD):
    """The answer to a request for a missing file, or None if none came."""
    request = b"\x00\x01missing-file\x00octet\x00"
    end = time.monotonic() + guard
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as client:
        client.settimeout(0.5)
        while time.monotonic() < end:
            client.sendto(request, ("127.0.0.1", port))
            try:
                return client.recvfrom(600)[0]
            except socket.timeout:
                continue
    return None


def start_tftpd(wine, tftpd, folder, port, log, out):
    """kx-tftpd.exe serving FOLDER on 127.0.0.1:PORT, logging to LOG ("-": its output)."""
    with open(out, "wb") as output:
        return subprocess.Popen(
            [*wine, tftpd, "--address", "127.0.0.1", "--port", str(port),
             "--folder", windows_path(folder),
             "--log-file", log if log == "-" else windows_path(log), "--pid-file", ""],
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)


def make_images(folder):
    """The two images the script fetches, random, readable by all as the server asks."""
    os.makedirs(folder, exist_ok=True)
    images = {"zxrouter.img": os.urandom(192 * 1024), "firmware.img": os.urandom(1024 * 1024)}
    for name, data in images.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as image:
            image.write(data)
        os.chmod(path, 0o644)
    return images


def stop(processes):
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class UnitOnComPort:
    """kx-unit-sim on a pseudo-terminal, linked as COMn in the prefix's
    dosdevices and listed under SERIALCOMM; the unit powers on
    power_on_delay ms after its console is opened. Use while the prefix's
    server runs: wine rebuilds HKLM\\HARDWARE at each start of its server."""

    VALUE = "KxWineBench"

    def __init__(self, wine, com, sim, work, tftp_port, power_on_delay=4000):
        self.wine = wine
        self.com = com.upper()
        self.link = os.path.join(wine[1], "dosdevices", com.lower())
        self.record = os.path.join(work, "unit.json")
        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.announced = os.path.join(runtime, "kx-station", "ports", "wine-unit")
        with open(os.path.join(work, "sim.out"), "wb") as out:
            self.process = subprocess.Popen(
                [sim, "--name", "wine-unit", "--server-ip", "127.0.0.1",
                 "--tftp-port", str(tftp_port), "--power-on", "open",
                 "--power-on-delay", str(power_on_delay), "--record", self.record],
                env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

    def __enter__(self):
        try:
            terminal = self._wait_for_terminal()
            if os.path.lexists(self.link):
                os.unlink(self.link)
            os.symlink(terminal, self.link)
            subprocess.run([*self.wine, "reg", "add", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM",
                            "/v", self.VALUE, "/d", self.com, "/f"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, *exception):
        subprocess.run([*self.wine, "reg", "delete", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM",
                        "/v", self.VALUE, "/f"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stop([self.process])
        if os.path.lexists(self.link):
            os.unlink(self.link)
        return False

    def _wait_for_terminal(self):
        end = time.monotonic() + GUARD
        while time.monotonic() < end:
            if os.path.islink(self.announced):
                return os.readlink(self.announced)
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("kx-unit-sim announced no terminal")

#!/usr/bin/env python3
"""Debian's U-Boot under QEMU fetching files from a TFTP server with its own
TFTP client, as the units' boot loader does.

    uboot_tftp.py cases --tftpd PATH [--board arm64|malta] [--no-lossy] [--work DIR]
        every interoperability case, then a windowed fetch over Malta's lossy
        emulated NIC; exit status 0 only when all pass
    uboot_tftp.py bench --tftpd PATH [--hpa PATH] [--board B] [--sizes 4,33]
                        [--windows 1,8] [--blksizes 1468] [--limit SECONDS]
        times each fetch; prints one line per fetch
    uboot_tftp.py fixtures --tftpd PATH [--without-fixture-options] [--work DIR]
        two U-Boots, each on a fixture's network of its own with the same
        addresses, fetch at the same time from one kx-tftpd serving both
        fixtures (--fixture); needs root, prints SKIPPED without it

The whole run happens in a private network namespace (unshare --net, with a
user namespace when not root), so port 69 on its loopback is the run's own and
nothing leaves the machine. U-Boot reaches the server through QEMU's user
networking: QEMU answers 10.0.2.2:69 with a TFTP server of its own, so U-Boot
is given serverip 127.0.0.1 with gateway 10.0.2.2, which QEMU passes on to the
loopback port 69 of the namespace. In the fixtures mode each U-Boot's QEMU
has a tap device instead, in a network namespace of its own, bridged there to
the unit end of a veth pair whose PC end is in the run's namespace, as a
bench's fixture networks are. Each file is checked with U-Boot's crc32 of
the loaded memory against the file's CRC-32.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_network import enter_private_network  # noqa: E402

UBOOT = "/usr/lib/u-boot"


class Board:
    def __init__(self, name, prompt, load_address, qemu):
        self.name = name
        self.prompt = prompt
        self.load_address = load_address
        self.qemu = qemu


def arm64_board(work):
    del work
    return Board("arm64", b"=> ", 0x41000000, [
        "qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-m", "512",
        "-bios", UBOOT + "/qemu_arm64/u-boot.bin",
        "-device", "virtio-net-pci,netdev=n0,romfile="])


def malta_board(work):
    # QEMU's Malta starts a little-endian flash image with every 32-bit word
    # byte-swapped; Debian ships it the other way round.
    with open(UBOOT + "/maltael/u-boot.bin", "rb") as f:
        image = f.read()
    image += b"\0" * (-len(image) % 4)
    swapped = b"".join(struct.pack("<I", w) for w in struct.unpack(">%dI" % (len(image) // 4), image))
    path = os.path.join(work, "malta-u-boot.bin")
    with open(path, "wb") as f:
        f.write(swapped)
    return Board("malta", b"maltael # ", 0x81000000, [
        "qemu-system-mipsel", "-M", "malta", "-m", "256", "-vga", "none", "-bios", path,
        "-device", "pcnet,netdev=n0,romfile="])


BOARDS = {"arm64": arm64_board, "malta": malta_board}


class Console:
    """U-Boot's serial console on QEMU's standard input and output."""

    def __init__(self, board, log_path, netdev="user,id=n0", prefix=()):
        self.board = board
        self.output = bytearray()
        self.seen = 0
        self.cond = threading.Condition()
        self.log = open(log_path, "wb")
        argv = list(prefix) + board.qemu + ["-display", "none", "-monitor", "none",
                                            "-serial", "stdio", "-netdev", netdev]
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            with self.cond:
                if not chunk:
                    self.output += b"\n[qemu ended]\n"
                    self.cond.notify_all()
                    return
                self.output += chunk
                self.log.write(chunk)
                self.log.flush()
                self.cond.notify_all()

    def expect(self, pattern, timeout):
        """Waits for pattern (bytes regex) after what was already seen; returns
        the match, or None after timeout."""
        regex = re.compile(pattern)
        give_up = time.monotonic() + timeout
        with self.cond:
            while True:
                match = regex.search(self.output, self.seen)
                if match:
                    self.seen = match.end()
                    return match
                left = give_up - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self.cond.wait(min(left, 1.0))

    def send(self, text):
        self.proc.stdin.write(text.encode() if isinstance(text, str) else text)
        self.proc.stdin.flush()

    def boot(self, timeout=120):
        """Stops autoboot (a board with no boot command prompts at once)."""
        prompt = re.escape(self.board.prompt)
        match = self.expect(rb"Hit any key to stop autoboot|" + prompt, timeout)
        if match is None:
            raise RuntimeError("U-Boot did not start")
        if match.group(0).startswith(b"Hit"):
            self.send(" ")
            if not self.expect(prompt, 30):
                raise RuntimeError("no U-Boot prompt")

    def run(self, line, timeout=60):
        """Types one command; returns its output, or None when the prompt did
        not come back in time (the command is then interrupted)."""
        self.send(line + "\n")
        start = self.seen
        match = self.expect(rb"\n" + re.escape(self.board.prompt), timeout)
        if match is None:
            self.send(b"\x03")
            self.expect(rb"\n" + re.escape(self.board.prompt), 30)
            return None
        return self.output[start:match.start()].decode("latin-1")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


class Server:
    """A TFTP server on 127.0.0.1:69 of the namespace."""

    def __init__(self, kind, program, folder, work, port=69):
        self.kind = kind
        self.port = port
        self.log = os.path.join(work, kind + ".log")
        self.socket = None
        errors = open(os.path.join(work, kind + ".err"), "w")
        if kind == "kx-tftpd":
            argv = [program, "--address", "127.0.0.1", "--port", str(port), "--folder", folder,
                    "--pid-file", os.path.join(work, "kx-tftpd.pid"), "--log-file", self.log]
            self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=errors)
        else:
            # tftpd-hpa as inetd runs it, on a socket bound for it: its own
            # --address lookup finds nothing in a namespace with loopback only.
            self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.socket.bind(("127.0.0.1", port))
            self.proc = subprocess.Popen([program, "-t", "3600", "-s", folder],
                                         stdin=self.socket.fileno(), stdout=subprocess.DEVNULL,
                                         stderr=errors)
        give_up = time.monotonic() + 10
        while not self._bound(port):
            if self.proc.poll() is not None or time.monotonic() > give_up:
                raise RuntimeError(kind + " did not start")
            time.sleep(0.05)

    @staticmethod
    def _bound(port):
        with open("/proc/net/udp") as table:
            return any(line.split()[1] == "0100007F:%04X" % port
                       for line in table.readlines()[1:])

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.socket is not None:
            self.socket.close()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Capture:
    """Counts, on the namespace's loopback, the DATA datagrams a server sends
    to the ports that asked it for a file (those that sent a request to
    server_port): all of them, and the distinct blocks among them."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
        # SO_RCVBUFFORCE (33): past rmem_max, so that a burst is not lost to the count
        self.sock.setsockopt(socket.SOL_SOCKET, 33, 32 << 20)
        self.sock.bind(("lo", 0))
        self.sock.settimeout(0.2)
        self.clients = set()
        self.data = 0
        self.blocks = set()
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while self.running:
            try:
                frame, address = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            if address[2] == socket.PACKET_OUTGOING or len(frame) < 14 + 20 + 8 + 4:
                continue
            ip = frame[14:]
            if ip[9] != 17:
                continue
            udp = ip[(ip[0] & 15) * 4:]
            source, dest = struct.unpack("!HH", udp[:4])
            opcode, block = struct.unpack("!HH", udp[8:12])
            if dest == self.server_port and opcode == 1:
                self.clients.add(source)
            elif opcode == 3 and dest in self.clients:
                self.data += 1
                self.blocks.add(block)

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()
        return self.data, len(self.blocks)


class LossyRelay:
    """127.0.0.1:69 passed on to a server on another port, as a link that
    loses each datagram, either way, with the given probability: each client
    gets a socket towards the server, and each transfer port of the server a
    socket towards the client."""

    def __init__(self, server_port, loss, seed):
        import random
        import selectors
        self.random = random.Random(seed)
        self.loss = loss
        self.server_port = server_port
        self.selector = selectors.DefaultSelector()
        self.front = self._socket(69)
        self.upstream = {}    # client address: socket towards the server
        self.downstream = {}  # (client address, server address): socket towards the client
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _socket(self, port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        s.bind(("127.0.0.1", port))
        s.setblocking(False)
        self.selector.register(s, 1)
        return s

    def _pass(self, sock, data, to):
        if self.random.random() >= self.loss:
            sock.sendto(data, to)

    def _run(self):
        while self.running:
            for key, _ in self.selector.select(0.2):
                sock = key.fileobj
                while True:
                    try:
                        data, source = sock.recvfrom(65536)
                    except BlockingIOError:
                        break
                    self._relay(sock, data, source)
        self.selector.close()

    def _relay(self, sock, data, source):
        if sock is self.front:  # a request, to the server's request port
            if source not in self.upstream:
                self.upstream[source] = self._socket(0)
            self._pass(self.upstream[source], data, ("127.0.0.1", self.server_port))
            return
        for client, up in self.upstream.items():
            if sock is up:  # from the server, to its client
                key = (client, source)
                if key not in self.downstream:
                    self.downstream[key] = self._socket(0)
                self._pass(self.downstream[key], data, client)
                return
        for (client, server), down in self.downstream.items():
            if sock is down:  # from the client, to the server's transfer port
                self._pass(self.upstream[client], data, server)
                return

    def stop(self):
        self.running = False
        self.thread.join()
        for sock in [self.front, *self.upstream.values(), *self.downstream.values()]:
            sock.close()


class Uboot:
    def __init__(self, console):
        self.console = console
        self.address = console.board.load_address

    def setup_network(self, ipaddr="10.0.2.15", gatewayip="10.0.2.2", serverip="127.0.0.1"):
        for line in ["setenv autoload no", "setenv netretry no", "setenv ipaddr " + ipaddr,
                     "setenv netmask 255.255.255.0", "setenv gatewayip " + gatewayip,
                     "setenv serverip " + serverip]:
            self.console.run(line)

    def fetch(self, name, blksize, window, limit):
        """tftpboot with the given block size and window (U-Boot keeps each
        setting after the variable is deleted, so all are set every time).
        Returns (seconds, output or None on timeout)."""
        for line in ["setenv tftpblocksize %d" % blksize, "setenv tftpwindowsize %d" % window,
                     "setenv tftptimeout 5000"]:
            self.console.run(line)
        start = time.monotonic()
        output = self.console.run("tftpboot 0x%x %s" % (self.address, name), limit)
        return time.monotonic() - start, output

    def crc32(self, size):
        output = self.console.run("crc32 0x%x 0x%x" % (self.address, size), 60) or ""
        match = re.search(r"==> ([0-9a-f]{8})", output)
        return int(match.group(1), 16) if match else None


def transferred(output):
    match = re.search(r"Bytes transferred = (\d+)", output or "")
    return int(match.group(1)) if match else None


def make_files(folder):
    """The served folder: the station's two images, an empty file, a file in
    a subfolder, a file of more than 65535 blocks of 512 bytes, a hidden and a
    private file. Modes as a copy with umask 022 leaves them."""
    os.makedirs(os.path.join(folder, "sub", "dir"))
    sizes = {"zxrouter.img": 192 * 1024, "firmware.img": 4 << 20, "empty.bin": 0,
             "sub/dir/small.bin": 5000, "wrap.bin": 65535 * 512 + 40000,
             ".hidden.bin": 1000, "private.bin": 1000}
    for name, size in sizes.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        os.chmod(path, 0o600 if name == "private.bin" else 0o644)


def file_crc(path):
    with open(path, "rb") as f:
        return zlib.crc32(f.read())


def run_cases(args, board, work):
    folder = os.path.join(work, "served")
    make_files(folder)
    server = Server("kx-tftpd", args.tftpd, folder, work)
    failures = []
    cases = []

    def report(what, seconds, problem):
        print("%-4s %-50s %7.2f s%s" % ("ok" if problem is None else "FAIL", what, seconds,
                                         "" if problem is None else "  " + problem), flush=True)
        cases.append(what)
        if problem is not None:
            failures.append(what)

    def check_file(uboot, what, name, blksize, window, limit=120):
        seconds, output = uboot.fetch(name, blksize, window, limit)
        path = os.path.join(folder, name.lstrip("/"))
        size = os.path.getsize(path)
        got = transferred(output)
        problem = None
        if output is None:
            problem = "no prompt within %d s" % limit
        elif size == 0:
            # U-Boot reports no byte count for an empty file, only "done".
            if "done" not in output or "error" in output.lower():
                problem = "no clean end: " + output.strip()[-200:]
            elif 'read "%s" octet' % name not in server.log_text():
                problem = "not in the transfer log"
        elif got != size:
            problem = "transferred %s of %d bytes" % (got, size)
        elif uboot.crc32(size) != file_crc(path):
            problem = "CRC-32 differs"
        report(what, seconds, problem)

    def check_refused(uboot, what, name, *errors):
        seconds, output = uboot.fetch(name, 512, 1, 60)
        problem = None
        if output is None or not any("TFTP error: '%s'" % e in output for e in errors):
            problem = "expected TFTP error %s, got: %s" % (" or ".join(errors),
                                                           (output or "").strip()[-200:])
        elif 'read "%s" octet' % name not in server.log_text():
            problem = "no line for it in the transfer log"
        report(what, seconds, problem)

    def arm64_cases(uboot):
        for name in ["zxrouter.img", "firmware.img"]:
            for blksize in [512, 1468]:
                check_file(uboot, "%s blksize %d" % (name, blksize), name, blksize, 1)
            check_file(uboot, "%s blksize 1468 window 8" % name, name, 1468, 8)
        check_file(uboot, "empty file", "empty.bin", 512, 1)
        check_file(uboot, "leading slash /sub/dir/small.bin", "/sub/dir/small.bin", 512, 1)
        check_refused(uboot, "missing file", "missing.bin", "File not found")
        check_refused(uboot, "hidden file", ".hidden.bin", "File not found")
        check_refused(uboot, "file not readable by everyone", "private.bin", "Access violation")
        check_refused(uboot, "parent folder", "../served/empty.bin", "File not found",
                      "Access violation")
        check_file(uboot, "65535+ blocks of 512 (wraps)", "wrap.bin", 512, 1, 300)
        check_file(uboot, "65535+ blocks of 512 (wraps) window 8", "wrap.bin", 512, 8, 300)

    def malta_cases(uboot):
        # Malta's emulated NIC drops received frames now and then: each loss
        # of a window's first block is mended by U-Boot's repeated ACK. The
        # time is printed, not judged.
        check_file(uboot, "firmware.img window 2 over Malta's lossy link", "firmware.img",
                   1468, 2, 600)

    sessions = [(board, arm64_cases)]
    if args.lossy:
        sessions.append((malta_board(work), malta_cases))
    try:
        for session_board, session_cases in sessions:
            console = Console(session_board,
                              os.path.join(work, "console-%s.log" % session_board.name))
            try:
                console.boot()
                uboot = Uboot(console)
                uboot.setup_network()
                session_cases(uboot)
            except RuntimeError as error:
                print("FAIL", session_board.name, error)
                failures.append(str(error))
            finally:
                console.close()
    finally:
        server.stop()
    if failures:
        print("--- kx-tftpd log ---\n" + server.log_text()[-3000:])
        for session_board, _ in sessions:
            with open(os.path.join(work, "console-%s.log" % session_board.name),
                      errors="replace") as f:
                print("--- %s console (end) ---\n" % session_board.name + f.read()[-3000:])
    print("%d of %d cases failed" % (len(failures), len(cases)) if failures
          else "all %d cases passed" % len(cases))
    return 1 if failures else 0


def run_bench(args, board, work):
    folder = os.path.join(work, "served")
    os.makedirs(folder)
    sizes = [int(s) for s in args.sizes.split(",")]
    for size in sizes:
        with open(os.path.join(folder, "%dm.bin" % size), "wb") as f:
            f.write(os.urandom(size << 20))
        os.chmod(os.path.join(folder, "%dm.bin" % size), 0o644)
    os.chmod(work, 0o755)
    os.chmod(folder, 0o755)
    servers = [("kx-tftpd", args.tftpd)] + ([("tftpd-hpa", args.hpa)] if args.hpa else [])
    console = Console(board, os.path.join(work, "console.log"))
    status = 0
    try:
        console.boot()
        uboot = Uboot(console)
        uboot.setup_network()
        print("%-8s %-8s %-8s %-7s %-10s %9s %11s  %s" % (
            "board", "size", "blksize", "window", "server", "seconds", "data/blocks", "result"),
            flush=True)
        # Through a lossy link the server is on another port, behind a relay on 69.
        port = 6969 if args.loss else 69
        configs = [(size, blksize, window, server) for size in sizes
                   for blksize in [int(b) for b in args.blksizes.split(",")]
                   for window in [int(w) for w in args.windows.split(",")]
                   for server in servers]
        for size, blksize, window, (kind, program) in configs * args.rounds:
            name = "%dm.bin" % size
            crc = file_crc(os.path.join(folder, name))
            server = Server(kind, program, folder, work, port)
            relay = LossyRelay(port, args.loss / 100, None) if args.loss else None
            capture = Capture(port)
            try:
                seconds, output = uboot.fetch(name, blksize, window, args.limit)
            finally:
                data, blocks = capture.stop()
                if relay:
                    relay.stop()
                server.stop()
            if output is None:
                result = "did not finish in %d s" % args.limit
            elif transferred(output) != size << 20:
                result = "failed: %s" % output.strip().splitlines()[-1:]
                status = 1
            else:
                result = "ok" if uboot.crc32(size << 20) == crc else "CRC-32 differs"
                status |= result != "ok"
            print("%-8s %-8s %-8d %-7d %-10s %9.2f %11s  %s" % (
                board.name, "%d MiB" % size, blksize, window, kind, seconds,
                "%d/%d" % (data, blocks), result), flush=True)
    finally:
        console.close()
    return status


PC_ADDRESS = "192.168.1.10"
UNIT_ADDRESS = "192.168.1.1"


def is_real_root():
    """Root outside any user namespace: tap devices, bridges and named
    network namespaces need it."""
    if os.geteuid() != 0:
        return False
    with open("/proc/self/uid_map") as f:
        return f.read().split() == ["0", "0", "4294967295"]


def ip(*argv):
    result = subprocess.run(["ip", *argv], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    if result.returncode != 0:
        raise RuntimeError("ip %s: %s" % (" ".join(argv), result.stdout.strip()))


class FixtureNetwork:
    """One fixture's network, as on a bench: a veth pair whose PC end (kxpcN)
    stays in the run's namespace with the PC's address, and whose unit end
    goes to a namespace of the fixture's own, bridged there to the tap device
    QEMU's network card uses. Every fixture has the same addresses."""

    def __init__(self, index):
        self.name = "f%d" % index
        self.pc = "kxpc%d" % index
        self.namespace = "kx-uboot-%d-%d" % (os.getpid(), index)
        unit = "kxunit%d" % index
        ip("netns", "add", self.namespace)
        ip("link", "add", self.pc, "type", "veth", "peer", "name", unit)
        ip("link", "set", unit, "netns", self.namespace)
        ip("addr", "add", PC_ADDRESS + "/24", "dev", self.pc)
        ip("link", "set", self.pc, "up")
        inside = ("-n", self.namespace)
        ip(*inside, "link", "add", "kxbr", "type", "bridge", "forward_delay", "0")
        ip(*inside, "tuntap", "add", "dev", "kxtap", "mode", "tap")
        for link in [unit, "kxtap"]:
            ip(*inside, "link", "set", link, "master", "kxbr")
            ip(*inside, "link", "set", link, "up")
        ip(*inside, "link", "set", "kxbr", "up")

    def console(self, board, log_path):
        return Console(board, log_path,
                       netdev="tap,id=n0,ifname=kxtap,script=no,downscript=no",
                       prefix=["ip", "netns", "exec", self.namespace])

    def remove(self):
        # The veth pair, the bridge and the tap device go with the namespace.
        subprocess.run(["ip", "netns", "del", self.namespace], stderr=subprocess.DEVNULL)


def remove_stale_namespaces():
    """Removes the fixture namespaces of runs that were killed."""
    try:
        names = os.listdir("/run/netns")
    except OSError:
        return
    for name in names:
        match = re.fullmatch(r"kx-uboot-(\d+)-\d+", name)
        if match and not os.path.exists("/proc/" + match.group(1)):
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)


def start_fixture_server(program, folder, log, fixtures):
    """kx-tftpd on port 69 of every interface, with one --fixture per
    network when fixtures is given; returns once it serves."""
    work = os.path.dirname(log)
    argv = [program, "--folder", folder, "--pid-file", "", "--log-file", log]
    for fixture in fixtures:
        argv += ["--fixture", "%s=%s" % (fixture.name, fixture.pc)]
    ready_read, ready_write = os.pipe()
    argv += ["--ready-fd", str(ready_write)]
    errors = open(os.path.join(work, "kx-tftpd.err"), "w")
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=errors,
                            pass_fds=[ready_write])
    os.close(ready_write)
    with os.fdopen(ready_read) as ready:
        if not ready.readline().strip():
            proc.wait()
            raise RuntimeError("kx-tftpd did not start: " + open(errors.name).read().strip())
    return proc


def run_fixtures(args, board, work):
    """Two U-Boots, each on its own fixture's network with the same addresses,
    fetch at the same time from one kx-tftpd; each fetches files of its own
    (same sizes, different bytes), so an answer sent to the wrong fixture
    shows as a missing or wrong file."""
    folder = os.path.join(work, "served")
    os.makedirs(folder)
    files = [("zxrouter.img", 192 * 1024, 512, 1), ("firmware.img", 4 << 20, 1468, 8)]
    for index in (1, 2):
        for name, size, _, _ in files:
            path = os.path.join(folder, "f%d-%s" % (index, name))
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            os.chmod(path, 0o644)
    fixtures = []
    failures = []
    lock = threading.Lock()
    server = None
    log = os.path.join(work, "kx-tftpd.log")
    remove_stale_namespaces()
    try:
        for index in (1, 2):
            fixtures.append(FixtureNetwork(index))
        server = start_fixture_server(args.tftpd, folder, log,
                                      fixtures if args.fixture_options else [])
        start_line = open(log, errors="replace").readline().strip()
        print("kx-tftpd: " + start_line, flush=True)
        together = threading.Barrier(len(fixtures))

        def report(fixture, what, seconds, problem):
            with lock:
                print("%-4s %-3s %-40s %7.2f s%s" % (
                    "ok" if problem is None else "FAIL", fixture.name, what, seconds,
                    "" if problem is None else "  " + problem), flush=True)
                if problem is not None:
                    failures.append("%s %s" % (fixture.name, what))

        def unit(fixture):
            console = fixture.console(board, os.path.join(work, "console-%s.log" % fixture.name))
            try:
                console.boot(300)
                uboot = Uboot(console)
                uboot.setup_network(UNIT_ADDRESS, "", PC_ADDRESS)
                for name, size, blksize, window in files:
                    together.wait(900)  # both U-Boots at their prompt: fetch at once
                    served = "%s-%s" % (fixture.name, name)
                    seconds, output = uboot.fetch(served, blksize, window, 300)
                    got = transferred(output)
                    problem = None
                    if output is None:
                        problem = "no prompt within 300 s"
                    elif got != size:
                        problem = "transferred %s of %d bytes: %s" % (
                            got, size, output.strip().splitlines()[-1:])
                    elif uboot.crc32(size) != file_crc(os.path.join(folder, served)):
                        problem = "CRC-32 differs"
                    report(fixture, "%s blksize %d window %d" % (served, blksize, window),
                           seconds, problem)
            except (RuntimeError, threading.BrokenBarrierError) as error:
                together.abort()
                report(fixture, "U-Boot", 0, str(error) or "the other U-Boot did not start")
            finally:
                console.close()

        threads = [threading.Thread(target=unit, args=(f,)) for f in fixtures]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        lines = open(log, errors="replace").read().splitlines()
        for fixture in fixtures:
            for name, _, _, _ in files:
                served = "%s-%s" % (fixture.name, name)
                if not any(line.find("fixture %s: " % fixture.name) >= 0 and
                           'read "%s" octet' % served in line for line in lines):
                    print("FAIL kx-tftpd's log has no line for fixture %s reading %s"
                          % (fixture.name, served), flush=True)
                    failures.append("log of %s" % served)
    except RuntimeError as error:
        print("FAIL setting up the fixtures:", error, flush=True)
        failures.append(str(error))
    finally:
        if server is not None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        for fixture in fixtures:
            fixture.remove()
    if failures:
        for title, path, size in [("kx-tftpd log", log, 3000)] + [
                ("%s console" % f.name, os.path.join(work, "console-%s.log" % f.name), 1500)
                for f in fixtures]:
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print("--- %s (end) ---\n" % title + f.read()[-size:])
    print("%d failures on 2 fixtures at once" % len(failures) if failures
          else "both fixtures served at once")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mode", choices=["cases", "bench", "fixtures"])
    parser.add_argument("--tftpd", required=True, help="the kx-tftpd program")
    parser.add_argument("--hpa", help="tftpd-hpa's in.tftpd, to compare with (bench)")
    parser.add_argument("--board", choices=sorted(BOARDS), default="arm64")
    parser.add_argument("--work", help="folder for files and logs (kept); default: temporary")
    parser.add_argument("--sizes", default="4,33", help="file sizes in MiB (bench)")
    parser.add_argument("--blksizes", default="512,1468", help="block sizes (bench)")
    parser.add_argument("--windows", default="1,8", help="window sizes (bench)")
    parser.add_argument("--limit", type=int, default=120, help="seconds per fetch (bench)")
    parser.add_argument("--rounds", type=int, default=1,
                        help="times each fetch is run, the servers alternating (bench)")
    parser.add_argument("--loss", type=float, default=0,
                        help="per cent of datagrams a relay in front of the server loses, "
                             "either way (bench; default none: U-Boot talks to the server)")
    parser.add_argument("--no-lossy", dest="lossy", action="store_false",
                        help="leave out the case over Malta's lossy link (cases)")
    parser.add_argument("--without-fixture-options", dest="fixture_options",
                        action="store_false",
                        help="start kx-tftpd without its --fixture options, to see the case "
                             "fail (fixtures)")
    args = parser.parse_args()
    args.tftpd = os.path.abspath(args.tftpd)
    if args.mode == "fixtures" and not is_real_root():
        print("SKIPPED fixtures: U-Boot on two fixtures at once needs root outside a user "
              "namespace (tap devices, bridges, ip netns)", flush=True)
        return 0
    enter_private_network()
    work = args.work or tempfile.mkdtemp(prefix="kx-uboot-")
    os.makedirs(work, exist_ok=True)
    try:
        board = BOARDS[args.board](work)
        run = {"cases": run_cases, "bench": run_bench, "fixtures": run_fixtures}[args.mode]
        return run(args, board, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

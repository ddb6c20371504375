"""A small read-only TFTP server for tests (RFC 1350: RRQ, 512-byte blocks).

Serves the plain file names of one folder on 127.0.0.1; options in a request
are ignored (the data starts at once, which every client must accept);
a missing file gets error 1, a name with a path in it error 2. Each transfer
runs in its own thread from its own port, retransmitting on a lost ACK.

Use in a test:   server = TftpServer(folder); server.start(); ...; server.stop()
Or alone:        python3 tftp_fixture.py FOLDER [PORT]   (prints the port)
"""

import os
import socket
import struct
import sys
import threading

OP_RRQ, OP_DATA, OP_ACK, OP_ERROR = 1, 3, 4, 5
BLOCK = 512


class TftpServer:
    def __init__(self, folder, port=0, timeout=1.0, retries=5):
        self.folder = folder
        self.timeout = timeout
        self.retries = retries
        self.requests = []  # (file name, mode) in arrival order
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind(("127.0.0.1", port))
        self._sock.settimeout(0.2)
        self.port = self._sock.getsockname()[1]
        self._stop = threading.Event()
        self._threads = []

    def start(self):
        thread = threading.Thread(target=self._serve, daemon=True)
        thread.start()
        self._threads.append(thread)
        return self

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(timeout=10)
        self._sock.close()

    def _serve(self):
        while not self._stop.is_set():
            try:
                packet, peer = self._sock.recvfrom(2048)
            except socket.timeout:
                continue
            except OSError:
                return
            if len(packet) < 4 or struct.unpack("!H", packet[:2])[0] != OP_RRQ:
                continue
            fields = packet[2:].split(b"\0")
            if len(fields) < 2:
                continue
            name, mode = fields[0].decode("latin-1"), fields[1].decode("latin-1").lower()
            self.requests.append((name, mode))
            thread = threading.Thread(target=self._send, args=(name, peer), daemon=True)
            thread.start()
            self._threads.append(thread)

    def _send(self, name, peer):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.bind(("127.0.0.1", 0))
            sock.settimeout(self.timeout)
            if not name or "/" in name or name in (".", ".."):
                sock.sendto(struct.pack("!HH", OP_ERROR, 2) + b"Access violation\0", peer)
                return
            path = os.path.join(self.folder, name)
            if not os.path.isfile(path):
                sock.sendto(struct.pack("!HH", OP_ERROR, 1) + b"File not found\0", peer)
                return
            with open(path, "rb") as file:
                data = file.read()
            block = 1
            offset = 0
            while not self._stop.is_set():
                chunk = data[offset:offset + BLOCK]
                packet = struct.pack("!HH", OP_DATA, block & 0xFFFF) + chunk
                for _ in range(self.retries):
                    sock.sendto(packet, peer)
                    if self._acked(sock, block, peer):
                        break
                else:
                    return  # the client went away
                if len(chunk) < BLOCK:
                    return
                offset += BLOCK
                block += 1

    def _acked(self, sock, block, peer):
        while True:
            try:
                reply, source = sock.recvfrom(2048)
            except socket.timeout:
                return False
            if source != peer or len(reply) < 4:
                continue
            opcode, number = struct.unpack("!HH", reply[:4])
            if opcode == OP_ACK and number == block & 0xFFFF:
                return True
            if opcode == OP_ERROR:
                return False


if __name__ == "__main__":
    server = TftpServer(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0).start()
    print(server.port, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.stop()

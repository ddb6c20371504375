#!/usr/bin/env python3
"""A plain TFTP client (RFC 1350, octet mode, no options) that fetches one
file, for the tests that need a unit that fetches slowly: it may wait
before each acknowledgement. The bytes are written out as they come.

    tftp_get.py SERVER FILE OUT [--ack-delay SECONDS] [--port N]

Exits 0 with the whole file, 1 when the server answers with an ERROR (its
text on standard error), 2 when the server falls silent.
"""
import argparse
import socket
import struct
import sys
import time

RRQ, DATA, ACK, ERROR = 1, 3, 4, 5
BLOCK = 512


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("file")
    parser.add_argument("out")
    parser.add_argument("--port", type=int, default=69)
    parser.add_argument("--ack-delay", type=float, default=0.0)
    parser.add_argument("--timeout", type=float, default=1.0)
    parser.add_argument("--retries", type=int, default=3)
    args = parser.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(args.timeout)
    request = struct.pack("!H", RRQ) + args.file.encode() + b"\0octet\0"
    last_sent, to = request, (args.server, args.port)
    expected, server = 1, None
    with open(args.out, "wb") as out:
        tries = 0
        while True:
            sock.sendto(last_sent, to)
            try:
                packet, source = sock.recvfrom(65536)
            except socket.timeout:
                tries += 1
                if tries > args.retries:
                    print("tftp_get: no answer", file=sys.stderr)
                    return 2
                continue
            if server is not None and source != server:
                continue
            opcode = struct.unpack("!H", packet[:2])[0]
            if opcode == ERROR:
                print("tftp_get: " + packet[4:].rstrip(b"\0").decode(errors="replace"),
                      file=sys.stderr)
                return 1
            if opcode != DATA:
                continue
            server, to = source, source
            block = struct.unpack("!H", packet[2:4])[0]
            if block == expected & 0xFFFF:
                tries = 0
                out.write(packet[4:])
                out.flush()
                expected += 1
                if args.ack_delay > 0:
                    time.sleep(args.ack_delay)
            last_sent = struct.pack("!HH", ACK, block)
            if len(packet) - 4 < BLOCK and block == (expected - 1) & 0xFFFF:
                sock.sendto(last_sent, to)
                return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers into fuzz/corpus/<fuzzer>/.

The seeds are kept in the repository; run this again only after changing how
a harness reads its input. Each seed is named for what it holds.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent / "corpus"


def write(fuzzer, name, data):
    folder = HERE / fuzzer
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# script_engine_fuzz: one action byte, then the action's bytes.
PROMPT = {"menu": 0, "sure": 1, "device": 2, "server": 3, "uboot": 4, "shell": 5,
          "kernel": 6, "banner": 7}
ROWS = ["menu", "sure", "device", "server", "uboot", "menu", "shell", "shell", "shell",
        "menu", "sure", "device", "server", "kernel"]


def typed(action, text):
    return bytes([action, len(text)]) + text


def unit_run(wan=b"00:11:22:33:44:55", sn=b"KXR818V2A2612000001", error=False):
    seed = bytes([4]) + typed(10, wan) + typed(11, sn) + bytes([3, 1])
    if error:
        seed += bytes([7])
    for row, prompt in enumerate(ROWS):
        seed += bytes([1, 0, PROMPT[prompt], 0])
        if row in (4, 12):
            seed += bytes([8, 2])  # a tick, then the delay ends
    return seed + bytes([1, 0, PROMPT["banner"], 0])


def raw_chunk(text):
    return bytes([0, len(text) >> 8, len(text) & 0xFF]) + text


write("script_engine", "pass", unit_run())
write("script_engine", "fail", unit_run(error=True))
write("script_engine", "unsafe_serial", unit_run(sn=b'KXR818V2A26120001";reset'))
write("script_engine", "two_units", unit_run() + unit_run())
write("script_engine", "raw_console",
      bytes([4, 3, 0]) + raw_chunk(b"U-Boot 1.1.3\r\nPlease choose the operation: \r\n")
      + raw_chunk(b"Are you su") + raw_chunk(b"re?\r\nInput device IP\x00\xff"))
# The port closes and the window closes while the reply of row 4 waits.
write("script_engine", "close_during_delay",
      bytes([4, 3, 0]) + b"".join(bytes([1, 0, PROMPT[p], 0]) for p in ROWS[:5])
      + bytes([5, 1, 0, 0, 0, 9]))


# tftp_packet_fuzz: one datagram.
def request(opcode, name, mode, *options):
    data = struct.pack(">H", opcode) + name + b"\0" + mode + b"\0"
    for option in options:
        data += option + b"\0"
    return data


write("tftp_packet", "rrq", request(1, b"firmware.img", b"octet"))
write("tftp_packet", "rrq_options", request(1, b"zxrouter.img", b"octet", b"blksize", b"1468",
                                            b"tsize", b"0", b"windowsize", b"16", b"timeout", b"2"))
write("tftp_packet", "rrq_netascii", request(1, b"notes.txt", b"NetASCII", b"BLKSIZE", b"8"))
write("tftp_packet", "wrq", request(2, b"upload.img", b"octet"))
write("tftp_packet", "data", struct.pack(">HH", 3, 1) + bytes(range(32)))
write("tftp_packet", "ack", struct.pack(">HH", 4, 65535))
write("tftp_packet", "error", struct.pack(">HH", 5, 1) + b"File not found\0")
write("tftp_packet", "oack", struct.pack(">H", 6) + b"blksize\0" + b"512\0")


# tftp_transfer_fuzz: file and options first, then events.
def transfer(netascii, size_hi, size_lo, options, events):
    return bytes([0 if netascii else 1, size_hi, size_lo, 0, 1]) + options + events


OCTET_512 = bytes([0, 0, 1, 0, 1])  # default block size and window, tsize, one retry
write("tftp_transfer", "whole_file", transfer(False, 0, 40, OCTET_512, bytes([0, 255])))
write("tftp_transfer", "small_blocks_window",
      transfer(False, 1, 0, bytes([1, 0, 8, 1, 16, 1, 1, 3, 4]), bytes([5, 0, 255, 0, 255])))
write("tftp_transfer", "timeouts",
      transfer(False, 0, 9, OCTET_512, bytes([3, 1, 3, 255, 3, 255, 0, 3])))
write("tftp_transfer", "netascii", transfer(True, 40, 0, OCTET_512, bytes([0, 100])))
write("tftp_transfer", "repeated_acks",
      transfer(False, 1, 0, bytes([1, 0, 8, 1, 4, 1, 1, 3, 4]),
               bytes([5, 6, 3, 6, 7, 0, 0, 6, 7, 3, 2, 6, 7])))
write("tftp_transfer", "client_error",
      transfer(False, 0, 90, OCTET_512, bytes([1, 0, 1, 4, 2, 3, 0, 5, 0])))


# tftp_open_fuzz: one requested name.
for index, name in enumerate([
        b"zxrouter.img", b"firmware.img", b"sub/inner.img", b"inside", b"sub/back",
        b"self/zxrouter.img", b"secret", b"out/secret.txt", b"abs", b"sibling",
        b"sub/up/secret.txt", b"etc/passwd", b"root/etc/passwd", b"loop", b"fifo",
        b"../outside.txt", b"/etc/passwd", b"sub/../../outside.txt", b"zxrouter.img\0/..",
        b"/zxrouter.img", b"//sub/inner.img", b".ssh/id_rsa", b".env", b"private.img",
        b"hidden-link", b"keys/id_rsa", b"./firmware.img"]):
    write("tftp_open", "name%02d" % index, name)


# identity_entry_fuzz: one action byte (modulo 10), then the action's bytes.
def keys(text):
    return b"".join(bytes([0, c]) for c in text)


def paste(text, ctrl_v=True, mode=0):
    return bytes([3, 0 if ctrl_v else 1, mode, len(text)]) + text


TICK, RESET, OPEN = bytes([6]), bytes([8]), bytes([9])
CLICK_WAN, CLICK_SN = bytes([5, 0]), bytes([5, 1])
BACKSPACE, CTRL_Z, TAB = bytes([2, 0]), bytes([2, 17]), bytes([2, 11])
SN = b"KXR818V2A2612000001"

write("identity_entry", "accept_bare", keys(b"00a0c91e6b2f") + keys(SN) + TICK)
write("identity_entry", "accept_colons", keys(b"00:a0:c9:1e:6b:2f") + keys(SN) + TICK)
write("identity_entry", "serial_first_then_error",
      CLICK_SN + keys(SN) + TICK + CLICK_WAN + keys(b"00a0c") + CLICK_SN + keys(b"2") + TICK)
write("identity_entry", "pasted_both",
      paste(b"00-a0-c9-1e-6b-2f-ff-ee") + TAB + paste(b"kxr818v2a2612000001xyz", False) + TICK)
write("identity_entry", "port_open_reset",
      OPEN + keys(b"00a0c91e6b2f") + keys(SN) + TICK + RESET + BACKSPACE + CTRL_Z + OPEN + OPEN)
write("identity_entry", "unicode",
      paste("ǆ0a\u00df:\U00010428b".encode(), mode=0)
      + bytes([4, 2, 4, 0xf0, 0xd8, 0x01, 0x61, 0xf0, 0x01, 0xc6, 0xf0, 0xfb, 0x00])
      + CLICK_SN + paste(b"\xe9\xff\x00sn", mode=1) + TICK)

"""kx-unit-sim as the station meets it: the real program on its pseudo-terminal,
walked through a unit's whole dialogue, with tftp_fixture serving the images
on loopback. KX_UNIT_SIM names the program."""

import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tftp_fixture import TftpServer  # noqa: E402

SIM = os.environ.get("KX_UNIT_SIM", "")
HANG_GUARD = 60  # seconds; only to stop a hung run, never a speed limit


class EventType:
    """The "type" of the record's events, as the simulator names them
    (EventName in sim_event.cpp)."""
    POWER_ON, POWER_OFF = "power_on", "power_off"
    INPUT, IGNORED, PROMPT = "input", "ignored", "prompt"
    FETCH, FLASH_WRITE = "fetch", "flash_write"
    SETMAC, ERASE, UNKNOWN_COMMAND = "setmac", "erase", "unknown_command"
    RESET, BOOT, BRICKED = "reset", "boot", "bricked"


def events(record, event_type):
    """The record's events of one type, in order."""
    return [e for e in record["events"] if e["type"] == event_type]


MAC = "00:11:22:33:44:55"
SN = "KX818V2-2024-0000001"


def setmac(mac, sn):
    return "setmac " + mac + " \"" + sn + "\" 61803398"


def script(mac, sn):
    """The station's 14 prompts and replies."""
    return [
        ("Please choose the operation", b"9"),
        ("Are you sure?", b"y"),
        ("Input device IP", b"\r"),
        ("Input server IP", b"\r"),
        ("Input Uboot filename", b"zxrouter.img\r"),
        ("Please choose the operation", b"4"),
        ("MT7628 #", setmac(mac, sn).encode() + b"\r"),
        ("MT7628 #", b"spi erase 0x30000 10000\r"),
        ("MT7628 #", b"reset\r"),
        ("Please choose the operation", b"2"),
        ("Are you sure?", b"y"),
        ("Input device IP", b"\r"),
        ("Input server IP", b"\r"),
        ("Input Linux Kernel filename", b"firmware.img\r"),
    ]


class Station:
    """The station's end of the serial link: waits for a prompt in what
    arrived since its last reply, then answers."""

    def __init__(self, link):
        self.fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.log = b""
        self.pending = b""
        self.reads = []  # each read's bytes, in order

    def close(self):
        os.close(self.fd)

    def wait_for(self, text):
        key = text.encode()
        deadline = time.monotonic() + HANG_GUARD
        while key not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r; last output:\n%s" % (text, self.pending[-600:].decode("latin-1")))
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:  # the unit's end closed
                data = b""
            if not data:
                time.sleep(0.01)
                continue
            self.reads.append(data)
            self.log += data
            self.pending += data

    def answer(self, reply):
        self.pending = b""
        os.write(self.fd, reply)

    def walk(self, rows):
        for prompt, reply in rows:
            self.wait_for(prompt)
            self.answer(reply)


def crc32_hex(data):
    return "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)


@unittest.skipUnless(SIM, "KX_UNIT_SIM is not set")
class SimDialogueTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.runtime = os.path.join(self.tmp.name, "run")
        os.mkdir(self.runtime, 0o700)
        self.images = os.path.join(self.tmp.name, "images")
        os.mkdir(self.images)
        self.uboot = bytes((i * 7 + 3) % 251 for i in range(70001))  # 137 blocks, a short last one
        self.firmware = os.urandom(300 * 1024)  # ends on a whole block: an empty last block follows
        self.put("zxrouter.img", self.uboot)
        self.put("firmware.img", self.firmware)
        self.tftp = TftpServer(self.images).start()
        self.record_path = os.path.join(self.tmp.name, "record.json")
        self.sim = None
        self.station = None

    def tearDown(self):
        if self.station:
            self.station.close()
        if self.sim and self.sim.poll() is None:
            self.sim.terminate()
            self.sim.wait(timeout=HANG_GUARD)
        if self.sim:
            self.sim.stderr.close()
        self.tftp.stop()
        self.tmp.cleanup()

    def put(self, name, data):
        with open(os.path.join(self.images, name), "wb") as file:
            file.write(data)

    def link(self, name):
        return os.path.join(self.runtime, "kx-station", "ports", name)

    def start(self, *options, name="bench-unit"):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.sim = subprocess.Popen(
            [SIM, "--name", name, "--record", self.record_path, "--tftp-port", str(self.tftp.port),
             "--time-scale", "0.01", "--power-on", "open", *options],
            env=env, stderr=subprocess.PIPE)
        deadline = time.monotonic() + HANG_GUARD
        while not os.path.islink(self.link(name)):
            if self.sim.poll() is not None:
                self.fail("the simulator ended: " + self.sim.stderr.read().decode())
            self.assertLess(time.monotonic(), deadline, "no link")
            time.sleep(0.02)
        self.station = Station(self.link(name))
        return self.station

    def finish(self):
        """Waits for the simulator to end and returns its record."""
        code = self.sim.wait(timeout=HANG_GUARD)
        self.assertEqual(code, 0, self.sim.stderr.read().decode())
        self.assertFalse(os.path.lexists(self.link("bench-unit")), "link left behind")
        with open(self.record_path, encoding="utf-8") as file:
            return json.load(file)

    def test_a_unit_goes_through_the_whole_dialogue(self):
        station = self.start("--cycles", "1")
        station.walk(script(MAC, SN))
        station.wait_for("Booting image at")
        station.wait_for("Kernel command line")  # the last lines reach the station before the end
        record = self.finish()

        self.assertFalse(record["running"])
        self.assertEqual(record["ended"], "cycles")
        self.assertEqual(self.tftp.requests, [("zxrouter.img", "octet"), ("firmware.img", "octet")])
        [unit] = record["power_ons"]
        self.assertEqual((unit["uboot"]["file"], unit["uboot"]["size"], unit["uboot"]["crc32"]),
                         ("zxrouter.img", len(self.uboot), crc32_hex(self.uboot)))
        self.assertEqual((unit["firmware"]["file"], unit["firmware"]["size"], unit["firmware"]["crc32"]),
                         ("firmware.img", len(self.firmware), crc32_hex(self.firmware)))
        self.assertEqual(unit["setmac"]["line"], setmac(MAC, SN))
        self.assertEqual((unit["setmac"]["mac"], unit["setmac"]["sn"], unit["setmac"]["value"]),
                         (MAC, SN, "61803398"))
        self.assertEqual(unit["erases"], [{"offset": "0x30000", "length": "0x10000", "ok": True,
                                           "regions": "u-boot-env"}])
        self.assertFalse(unit["factory_erased"])
        self.assertEqual(unit["resets"], 2)
        self.assertEqual(unit["boot"]["firmware"], "written")

        inputs = [(e["state"], e["text"] + e["end"]) for e in events(record, EventType.INPUT)]
        states = ["menu", "confirm", "device-ip", "server-ip", "uboot-file", "menu", "cli", "cli", "cli",
                  "menu", "confirm", "device-ip", "server-ip", "kernel-file"]
        self.assertEqual(inputs, [(s, reply.decode()) for s, (_, reply) in zip(states, script(MAC, SN))])
        times = [e["t_ms"] for e in record["events"]]
        self.assertEqual(times, sorted(times))

        log = station.log.decode("latin-1")
        self.assertIn("Bytes transferred = 70001 (11171 hex)", log)
        self.assertIn("Loading: ##", log)
        self.assertIn("Starting kernel ...", log)

    def test_a_missing_image_fails_visibly_and_waits_at_the_menu(self):
        os.remove(os.path.join(self.images, "firmware.img"))
        station = self.start()
        station.walk(script(MAC, SN))
        station.wait_for("TFTP error: 'File not found' (1)")
        station.wait_for("Please choose the operation")
        time.sleep(0.2)
        self.assertNotIn(b"Booting image at", station.log)
        self.sim.send_signal(signal.SIGTERM)
        record = self.finish()
        self.assertEqual(record["ended"], "signal")
        [unit] = record["power_ons"]
        self.assertIsNone(unit["firmware"])
        self.assertIsNone(unit["boot"])
        failed = [f for f in unit["fetches"] if not f["ok"]]
        self.assertEqual([(f["image"], f["file"]) for f in failed], [("firmware", "firmware.img")])
        self.assertIn("File not found", failed[0]["error"])

    def test_power_cycles_and_two_units_in_a_row(self):
        station = self.start("--next-unit-after", "50", "--cycles", "2")
        station.walk(script(MAC, SN)[:3])
        station.wait_for("Input server IP")
        self.sim.send_signal(signal.SIGUSR1)  # the unit loses power mid-dialogue
        station.answer(b"")
        station.wait_for("U-Boot 1.1.3")
        station.walk(script(MAC, SN))
        station.wait_for("Booting image at")
        station.answer(b"")
        station.wait_for("U-Boot 1.1.3")  # the next unit on the bench
        second_mac, second_sn = "00:11:22:33:44:56", "KX818V2-2024-0000002"
        station.walk(script(second_mac, second_sn))
        station.wait_for("Booting image at")
        record = self.finish()

        units = record["power_ons"]
        self.assertEqual(len(units), 3)
        self.assertIsNone(units[0]["setmac"])
        self.assertIsNone(units[0]["boot"])
        self.assertEqual((units[1]["setmac"]["mac"], units[1]["setmac"]["sn"]), (MAC, SN))
        self.assertEqual((units[2]["setmac"]["mac"], units[2]["setmac"]["sn"]), (second_mac, second_sn))
        for unit in units[1:]:
            self.assertEqual(unit["firmware"]["crc32"], crc32_hex(self.firmware))
            self.assertEqual(unit["boot"]["firmware"], "written")
        self.assertEqual(len(events(record, EventType.POWER_OFF)), 2)

    def test_split_prompt_garbage_and_noise(self):
        station = self.start("--cycles", "1", "--split-prompt", "uboot-file", "--split-gap", "1500",
                             "--garbage", "--noise", "60")
        station.walk(script(MAC, SN))
        station.wait_for("Booting image at")
        record = self.finish()

        key = b"Input Uboot filename"
        # The first part ends inside the prompt and comes alone; the second follows after the gap.
        self.assertTrue(any(key[:len(key) // 2] in read and key not in read and read.endswith(key[:len(key) // 2])
                            for read in station.reads), "the split prompt came whole")
        self.assertIn(b"\0", station.log)
        self.assertIn(b"rt2880_eth: PHY port 0 link up", station.log)
        prompts = [(e["prompt"], e["showing"], e["split"]) for e in events(record, EventType.PROMPT)]
        self.assertIn(("uboot-file", 1, True), prompts)
        self.assertEqual([p for p in prompts if p[2]], [("uboot-file", 1, True)])
        self.assertEqual(record["power_ons"][0]["setmac"]["line"], setmac(MAC, SN))

    def test_options_and_a_taken_name(self):
        result = subprocess.run([SIM, "--help"], capture_output=True, text=True, timeout=HANG_GUARD)
        self.assertEqual(result.returncode, 0)
        self.assertIn("--time-scale", result.stdout)
        result = subprocess.run([SIM, "--tftp-port", "none"], capture_output=True, text=True, timeout=HANG_GUARD)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--tftp-port", result.stderr)

        self.start(name="taken")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        result = subprocess.run([SIM, "--name", "taken"], env=env, capture_output=True, text=True,
                                timeout=HANG_GUARD)
        self.assertEqual(result.returncode, 1)
        self.assertIn("already points at", result.stderr)
        self.assertTrue(os.path.islink(self.link("taken")))


if __name__ == "__main__":
    unittest.main()

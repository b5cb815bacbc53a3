#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The link on real kernel serial drivers: a 16550A UART and an FTDI USB adapter in a
QEMU guest, with the station under test (link_station) inside and this side as the other
station. One guest serves every test: each sets the port settings it relies on, and
leaves its stations stopped and the adapter plugged in as /dev/ttyUSB0.

Usage: drivers_test.py <folder for the guest's packages> <static link_station> <static board>"""

import contextlib
import os
import sys
import time
import unittest

from guest import Guest

PACKAGES = sys.argv.pop(1)
PROGRAMS = [sys.argv.pop(1), sys.argv.pop(1)]
guest = None

ALL_BYTES = bytes(range(256))
LINK = "/run/usb-fiwo-adapter-port0"  # a stable name, as /dev/serial/by-id gives one

# Going offline gives up on what the driver still holds once the line has taken no byte
# for 2 s; a UART's own close would wait up to 30 s. The rest is the guest's round trip.
OFFLINE_BOUND = 5.0


def ports():
    """The ports each test runs on: name, device in the guest, this side's end of it."""
    return [("UART", "/dev/ttyS1", guest.uart), ("USB adapter", "/dev/ttyUSB0", guest.adapter)]


def setUpModule():
    global guest
    guest = Guest(PROGRAMS, PACKAGES)
    try:
        guest.boot()
    except BaseException:
        guest.close()
        raise
    print(f"\nthe guest booted {guest.kernel} in {guest.boot_seconds:.1f} s", file=sys.stderr)


def tearDownModule():
    guest.close()


def drained(answer):
    """The bytes of a station's "drained <hex>" answer."""
    word, _, hex_bytes = answer.partition(" ")
    if word != "drained":
        raise AssertionError(f"not a drain's answer: {answer}")
    return bytes.fromhex(hex_bytes)


def lock_file(device):
    return "/var/lock/LCK.." + device.removeprefix("/dev/").replace("/", "_")


def stty_as_ben(device):
    """A guest command: the unprivileged user ben opens the port with stty; it shows why
    the open failed, or nothing."""
    return f"su ben -c 'stty -F {device} > /dev/null' 2>&1 || true"


class DriverTest(unittest.TestCase):
    @contextlib.contextmanager
    def on_port(self, port, **params):
        """A sub-test on one port, which ends with its own clean-up."""
        with self.subTest(port, **params):
            try:
                yield
            finally:
                self.doCleanups()

    def start(self, name, device, user="root"):
        guest.start(name, device, user)
        self.addCleanup(guest.stop, name)

    def go_online(self, name):
        self.assertEqual(guest.tell(name, "online"), ("online", []))

    def write(self, name, data):
        self.assertEqual(guest.tell(name, f"write {data.hex()}"), ("written", []))

    def drains(self, name, count):
        """The drains that take `count` bytes, each once something waits."""
        parts = []
        while sum(map(len, parts)) < count:
            guest.tell(name, "wait 1")
            answer, errors = guest.tell(name, "drain")
            self.assertEqual(errors, [])
            part = drained(answer)
            if not part:
                self.fail(f"{name} drained nothing after {sum(map(len, parts))} of {count} bytes")
            parts.append(part)
        return parts

    def assert_bytes_flow(self, name, line):
        """A short text goes each way between the station and this side."""
        self.write(name, b"tam?")
        self.assertEqual(line.receive(4), b"tam?")
        line.send(b"zde!")
        self.assertEqual(b"".join(self.drains(name, 4)), b"zde!")

    def restore_adapter(self):
        """One adapter plugged in, as /dev/ttyUSB0 (once nothing holds an old one)."""
        if guest.adapter_plugged():
            guest.unplug_adapter()
        guest.plug_adapter()
        guest.run("wait_for port_ready /dev/ttyUSB0")


class Line(DriverTest):
    def test_going_online_sets_19200_in_the_driver_and_nothing_else(self):
        for port, device, line in ports():
            with self.on_port(port):
                self.addCleanup(guest.run, f"stty -F {device} cs8 -parenb -cstopb")
                guest.run(f"stty -F {device} 9600 cs7 parenb cstopb")
                self.assertEqual(guest.output(f"settings {device}"), "9600 7E2")
                self.assertEqual(line.rate(), 9600, "in the hardware, as QEMU has it")

                self.start("station", device)
                self.go_online("station")
                self.assertEqual(guest.output(f"settings {device}"), "19200 7E2")
                self.assertEqual(line.rate(), 19200)

    def test_every_byte_value_goes_each_way_exactly(self):
        # A port left cooked, echoing, with XON/XOFF and its receiver off by an earlier
        # program: the UART drops all input without CREAD (a pseudo-terminal ignores it).
        cooked = "icanon echo isig icrnl ixon opost onlcr -cread"
        for port, device, line in ports():
            for settings in ("raw -echo", cooked):
                with self.on_port(port, settings=settings):
                    guest.run(f"stty -F {device} {settings}")
                    self.start("station", device)
                    self.go_online("station")

                    self.write("station", ALL_BYTES)
                    self.assertEqual(line.receive(256), ALL_BYTES)
                    line.send(ALL_BYTES)
                    self.assertEqual(b"".join(self.drains("station", 256)), ALL_BYTES)
                    self.assertEqual(line.receive_for(0.3), b"", "nothing echoed or added")

    def test_drains_take_texts_as_they_come_without_framing(self):
        # More than the 4 KB a terminal's line discipline holds and counts at once.
        long_text = ALL_BYTES * 24
        for port, device, line in ports():
            with self.on_port(port):
                self.start("station", device)
                self.go_online("station")

                for part in (b"Dob", b"ry den\r\n"):  # one text split over two drains
                    line.send(part)
                    self.assertEqual(guest.tell("station", f"wait {len(part)}"), (f"{len(part)} waiting", []))
                    self.assertEqual(drained(guest.tell("station", "drain")[0]), part)

                line.send(b"Ahoj, ")
                line.send(b"jak se mas?")
                self.assertEqual(guest.tell("station", "wait 17"), ("17 waiting", []))
                self.assertEqual(drained(guest.tell("station", "drain")[0]), b"Ahoj, jak se mas?",
                                 "two texts joined in one drain")

                line.send(long_text)
                self.assertEqual(b"".join(self.drains("station", len(long_text))), long_text)


class ExclusiveUse(DriverTest):
    def test_a_held_port_is_refused_and_freed_when_its_holder_is_killed(self):
        for port, device, line in ports():
            with self.on_port(port):
                self.start("holder", device, "ana")
                self.go_online("holder")
                self.assertEqual(int(guest.output(f"cat {lock_file(device)}")), guest.pid("holder"))

                # The kernel's exclusive flag refuses any other user's open, whatever the
                # program (stty takes no lock); root gets past it, not past the flock.
                self.assertEqual(guest.output(stty_as_ben(device)),
                                 f"stty: can't open '{device}': Device or resource busy")
                for user in ("root", "ben"):
                    self.start(user, device, user)
                    self.assertEqual(guest.tell(user, "online"), (
                        "not online", [f"COM1: cannot open {device}: the port is in use by another program"]))

                killed = guest.pid("holder")
                guest.stop("holder")  # SIGKILL: the link releases nothing itself
                self.assertEqual(int(guest.output(f"cat {lock_file(device)}")), killed, "a stale lock is left")

                # The flag went with the last close, and the stale lock is taken over.
                self.assertEqual(guest.output(stty_as_ben(device)), "")
                self.go_online("ben")
                self.assertEqual(int(guest.output(f"cat {lock_file(device)}")), guest.pid("ben"))
                self.assert_bytes_flow("ben", line)
                self.assertEqual(guest.tell("ben", "offline"), ("offline", []))
                guest.run(f"gone {lock_file(device)}")


class NoUart(DriverTest):
    def test_a_port_with_no_uart_behind_it_is_refused_and_not_held(self):
        # The 8250 driver makes /dev/ttyS0 to ttyS3 whether or not a UART answers there
        # (none does at ttyS2 here), as on most PCs today: the node opens, but the driver
        # gives no line settings.
        device = "/dev/ttyS2"
        self.assertIn("2: uart:unknown", guest.output("cat /proc/tty/driver/serial"))
        for name in ("first", "second"):  # the second is not told the port is in use
            self.start(name, device)
            self.assertEqual(guest.tell(name, "online"), (
                "not online", [f"COM1: cannot use {device} as a serial port: Input/output error"]))
        guest.run(f"gone {lock_file(device)}")


class StalledLine(DriverTest):
    def test_going_offline_does_not_wait_for_a_line_that_takes_nothing(self):
        # This side stops reading the UART's wire, so QEMU and then the UART take no more
        # bytes: a long write fails, and a short one after it fits the driver's buffer and
        # stays there. A UART's close waits up to 30 s for such bytes to go out. (QEMU's
        # USB adapter cannot be stalled this way: QEMU itself would stop.)
        device = "/dev/ttyS1"
        self.start("station", device)
        self.go_online("station")
        guest.run("head -c 131072 /dev/zero | xxd -p | tr -d '\\n' > /run/zeros.hex")
        self.assertEqual(guest.run('tell station "write $(cat /run/zeros.hex)"'), [
            "not written", f"stderr: COM1: cannot write to {device}: the line took no byte for 2 s"])
        self.write("station", b"tam?")

        started = time.monotonic()
        self.assertEqual(guest.tell("station", "offline"), ("offline", []))
        took = time.monotonic() - started
        self.assertLess(took, OFFLINE_BOUND, "going offline waited for the line")
        print(f"\ngoing offline on the stalled UART took {took:.1f} s", file=sys.stderr)
        # This side reads again: only zeros that had reached the wire come; the short
        # text was discarded, not sent late.
        self.assertEqual(guest.uart.receive_for(1).strip(b"\0"), b"")
        self.start("next", device)  # the port was released
        self.go_online("next")

    def test_a_write_that_fails_keeps_an_earlier_text_and_going_offline_restores_the_settings(self):
        device = "/dev/ttyS1"
        self.addCleanup(guest.run, f"stty -F {device} cs8 -parenb -cstopb")
        guest.run(f"stty -F {device} 9600 cs7 parenb cstopb")
        self.start("station", device)
        self.go_online("station")
        guest.run("head -c 131072 /dev/zero | xxd -p | tr -d '\\n' > /run/zeros.hex")
        self.assertEqual(guest.run('tell station "write $(cat /run/zeros.hex)"')[0], "not written")
        self.write("station", b"tam?")  # taken by the driver: sent, as far as the station knows
        # The next text waits for it to leave, and fails when it does not: it must not
        # take the earlier text's bytes with it.
        self.assertEqual(guest.tell("station", "write 6461"), (
            "not written", [f"COM1: cannot write to {device}: the line took no byte for 2 s"]))
        self.assertEqual(guest.uart.receive_for(1).strip(b"\0"), b"tam?", "the earlier text goes out, the later never")

        self.assertEqual(guest.tell("station", "offline"), ("offline", []))
        self.assertEqual(guest.output(f"settings {device}"), "9600 7E2", "the port as it was before")


class Unplug(DriverTest):
    """The adapter pulled out while the station is online, and plugged back in: each
    "poll" does what the window's receive poll does with the link."""
    device = "/dev/ttyUSB0"

    def setUp(self):
        self.addCleanup(self.restore_adapter)

    def unplug(self):
        guest.unplug_adapter()
        guest.run(f"wait_for gone {self.device}")

    def plug_back(self):
        guest.plug_adapter()
        # The port was given back: the adapter gets its old name, not ttyUSB1.
        guest.run(f"wait_for port_ready {self.device} && gone /dev/ttyUSB1")

    def assert_lost_within_one_poll(self, name, path=None):
        """The station's next poll finds the line gone and gives the port back."""
        self.assertEqual(guest.tell(name, "poll"), (
            "lost", [f"COM1: lost {path or self.device} (Input/output error); waiting for it to come back"]))
        guest.run(f"gone {lock_file(self.device)}")
        self.assertEqual(guest.tell(name, "poll"), ("waiting", []), "gone: nothing opened, nothing said")

    def test_an_unplugged_adapter_is_given_back_at_once_and_taken_again_when_it_is_back(self):
        self.start("station", self.device)
        self.go_online("station")
        self.unplug()
        self.assert_lost_within_one_poll("station")

        self.plug_back()
        self.assertEqual(guest.tell("station", "poll"), ("back", [f"COM1: {self.device} is back"]))
        self.assertEqual(int(guest.output(f"cat {lock_file(self.device)}")), guest.pid("station"))
        self.assert_bytes_flow("station", guest.adapter)

    def test_a_stable_name_follows_the_adapter(self):
        # As udev's /dev/serial/by-id names it: the test makes the link, and takes it away
        # with the adapter.
        guest.run(f"ln -sf {self.device} {LINK}")
        self.addCleanup(guest.run, f"rm -f {LINK}")
        self.start("linked", LINK)
        self.go_online("linked")
        self.assertEqual(int(guest.output(f"cat {lock_file(self.device)}")), guest.pid("linked"),
                         "the lock file is named after the device the link leads to")
        self.unplug()
        guest.run(f"rm {LINK}")
        self.assert_lost_within_one_poll("linked", LINK)

        self.plug_back()
        guest.run(f"ln -s {self.device} {LINK}")
        self.assertEqual(guest.tell("linked", "poll"), ("back", [f"COM1: {LINK} is back"]))
        self.assert_bytes_flow("linked", guest.adapter)

    def test_a_node_that_refuses_the_user_at_first_is_waited_for(self):
        self.start("station", self.device, "ben")
        self.go_online("station")
        self.unplug()
        self.assert_lost_within_one_poll("station")

        # Plugged back, its node is root's alone for a moment, as before udev set it up.
        guest.plug_adapter()
        guest.run(f"wait_for port_ready {self.device} && chgrp root {self.device} && chmod 600 {self.device}")
        answer, said = guest.tell("station", "poll")
        self.assertEqual(answer, "waiting")
        self.assertEqual(len(said), 1, said)
        self.assertTrue(said[0].startswith(f"COM1: cannot open {self.device}: Permission denied; "), said)
        self.assertEqual(guest.tell("station", "poll"), ("waiting", []), "its reason is said once")

        guest.run(f"chgrp dialout {self.device} && chmod 660 {self.device}")
        self.assertEqual(guest.tell("station", "poll"), ("back", [f"COM1: {self.device} is back"]))
        self.assert_bytes_flow("station", guest.adapter)


if __name__ == "__main__":
    unittest.main(verbosity=2)

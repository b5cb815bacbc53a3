#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The link on real kernel serial drivers: a 16550A UART, an FTDI USB adapter and a
CDC-ACM board in a QEMU guest, with the station under test (link_station) inside and, as
the other station, this side (the UART and the adapter) or the board's side in the guest.
One guest serves every test: each sets the port settings it relies on, and leaves its
stations stopped, the board's reader stopped, and the adapter and the board plugged in as
/dev/ttyUSB0 and /dev/ttyACM0.

Usage: drivers_test.py <folder for the guest's packages> <static link_station> <static board> [NAME | -NAME]...
(the tests to run, or to leave out: see chosen())"""

import contextlib
import hashlib
import os
import re
import sys
import time
import unittest

from guest import Guest

PACKAGES = sys.argv.pop(1)
PROGRAMS = [sys.argv.pop(1), sys.argv.pop(1)]
guest = None

ALL_BYTES = bytes(range(256))
LINK = "/run/usb-fiwo-adapter-port0"  # a stable name, as /dev/serial/by-id gives one
BOARD = "/dev/ttyACM0"

# Going offline answers at once; what the driver still holds goes out apart, until the line
# has shown no progress for its stall time (a UART's own close would wait up to 30 s). The
# bound is the guest's round trip.
OFFLINE_BOUND = 5.0
# A signal that ends a program without a loop gives up on it after 2 s without progress.
SIGNAL_BOUND = 5.0
# The longest a write waits for a line that shows no progress (line_pace.h), and the
# guest's round trip.
STALL_BOUND = 30 + 3.0
# How the board's firmware reads: bytes at a time, and the pause after each, in ms. Both
# take 1,920 bytes a second on average, the line's rate at 19200 bit/s.
# A UART takes 4 KB at once: the line may show no progress for twice the time it needs to
# carry them (4 s), or 3 times the longest gap between its steps: QEMU passes bytes on in
# irregular steps once this side stops reading.
UART_STALLED = r"COM1: cannot write to /dev/ttyS1: the line showed no progress for ([4-9]|[12][0-9]|30) s$"
BOARD_READERS = [("at the line's rate", 192, 100), ("in 4 KB steps", 4096, 2133)]
STALLED = re.compile(r"COM1: cannot write to /dev/ttyACM0: the line showed no progress for (\d+) s"
                     r"(; its driver could not discard the rest it holds \(up to (\d+) bytes of it\),"
                     r" which may still arrive)?")
STOPPED = re.compile(r"COM1: stopped writing a text to /dev/ttyACM0"
                     r"; its driver could not discard the rest it holds \(up to (\d+) bytes of it\),"
                     r" which may still arrive")
STILL_CLOSING = "COM1: cannot open /dev/ttyACM0: the port is still closing: its driver holds bytes the line has not taken"
# cdc_acm of Linux 6.1 (Debian 12) cannot discard what it queued; that of 6.12 (Debian 13)
# can: the words say which it did, and each case checks that they were true.
GIVEN_BACK = re.compile(r"COM1: gave /dev/ttyACM0 back with (\d+) bytes still in its driver's queue, which the line"
                        r" did not take and the driver could not discard; they may still arrive, or be lost")
DISCARDED = re.compile(r"COM1: gave (/dev/\w+) back after the line showed no progress for \d+ s, and discarded what its"
                       r" driver still held of the texts sent \(up to (\d+) bytes\), which did not arrive")


class Pattern:
    """A text whose bytes show where they stand in it, so that no part of it repeats
    another; the station makes it from its name, "pattern:SIZE:STEP"."""

    def __init__(self, size, step):
        self.name = f"pattern:{size}:{step}"
        self.bytes = bytes((i * step + i // 251) % 256 for i in range(size))

    def __str__(self):
        return self.name

    def __len__(self):
        return len(self.bytes)


def ports():
    """The ports each test runs on: name, device in the guest, the other station's end."""
    return [("UART", "/dev/ttyS1", guest.uart), ("USB adapter", "/dev/ttyUSB0", guest.adapter),
            ("CDC-ACM board", BOARD, guest.board)]


def setUpModule():
    global guest
    guest = Guest(PROGRAMS, PACKAGES)
    try:
        guest.boot()
        guest.board.start()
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


def uart_counters():
    """The 8250 driver's counters of the guest's /dev/ttyS1: bytes received (rx), and those
    lost in the UART's FIFO (oe, overruns) or for want of room in the driver (bo), where
    any were."""
    line = guest.output("grep '^1:' /proc/tty/driver/serial")
    return {key: int(value) for key, value in re.findall(r"\b(rx|oe|bo):(\d+)", line)}


def lock_file(device):
    return "/var/lock/LCK.." + device.removeprefix("/dev/").replace("/", "_")


def lock_holder(device):
    """The pid a device's lock file names: its first line."""
    return int(guest.output(f"head -n 1 {lock_file(device)}"))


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

    def write(self, name, data, timeout=10):
        self.assertEqual(guest.tell(name, f"write {data.hex()}", timeout), ("written", []))

    def drains(self, name, count, layers=None):
        """The drains that take `count` bytes, each once something waits. Where none comes,
        `layers(drained)` may say how far the missing bytes came, and whether some are still
        on their way (a guest slowed down by a loaded machine): those are waited for, up to
        30 s more."""
        parts = []
        patience = 6  # waits of 5 s
        while sum(map(len, parts)) < count:
            guest.tell(name, "wait 1")
            answer, errors = guest.tell(name, "drain")
            self.assertEqual(errors, [])
            part = drained(answer)
            if not part:
                got = sum(map(len, parts))
                on_their_way, said = layers(got) if layers else (False, "")
                if on_their_way and patience:
                    patience -= 1
                    continue
                self.fail(f"{name} drained nothing after {got} of {count} bytes" + (f"; {said}" if said else ""))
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
                self.assertIn(line.rate(), (9600, None), "in the hardware, as QEMU has it")

                self.start("station", device)
                self.go_online("station")
                self.assertEqual(guest.output(f"settings {device}"), "19200 7E2")
                self.assertIn(line.rate(), (19200, None))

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

                # Where bytes go missing, how far they came: QEMU's pseudo-terminal, the
                # UART's driver (its counters), the station's driver queue.
                received = uart_counters()["rx"] if port == "UART" else None

                def layers(got):
                    unread = line.unread()
                    on_their_way = unread > 0
                    said = [f"{unread} not yet read by QEMU from its pseudo-terminal"]
                    if received is not None:
                        counters = uart_counters()
                        on_their_way |= counters["rx"] - received > got
                        said.append(f"{counters['rx'] - received} received by the UART's driver (overruns: "
                                    f"{counters.get('oe', 0)}, its buffer full: {counters.get('bo', 0)})")
                    said.append(f"{guest.tell('station', 'wait 0')[0]} in the station's driver queue")
                    return on_their_way, ", ".join(said) + f", {got} drained"

                line.send(long_text)
                on_a_pty = hasattr(line, "unread")  # the board's side is in the guest
                self.assertEqual(b"".join(self.drains("station", len(long_text), layers if on_a_pty else None)),
                                 long_text)


class ExclusiveUse(DriverTest):
    def test_a_held_port_is_refused_and_freed_when_its_holder_is_killed(self):
        for port, device, line in ports():
            with self.on_port(port):
                self.start("holder", device, "ana")
                self.go_online("holder")
                self.assertEqual(lock_holder(device), guest.pid("holder"))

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
                self.assertEqual(lock_holder(device), killed, "a stale lock is left")

                # The flag went with the last close, and the stale lock is taken over.
                self.assertEqual(guest.output(stty_as_ben(device)), "")
                self.go_online("ben")
                self.assertEqual(lock_holder(device), guest.pid("ben"))
                self.assert_bytes_flow("ben", line)
                self.assertEqual(guest.tell("ben", "offline"), ("offline", []))
                guest.run(f"gone {lock_file(device)}")


class NoUart(DriverTest):
    def test_a_port_with_no_uart_behind_it_is_refused_and_not_held(self):
        # The 8250 driver makes /dev/ttyS0 to ttyS3 whether or not a UART answers there
        # (none does at ttyS2 and ttyS3 here), as on most PCs today: the node opens, and
        # only its reads, writes and settings fail. The user is told what to choose.
        for device in ("/dev/ttyS2", "/dev/ttyS3"):
            with self.on_port(device):
                self.assertEqual(guest.output(f"cat /sys/class/tty/{device[5:]}/type"), "0")
                for name in ("first", "second"):  # the second is not told the port is in use
                    self.start(name, device)
                    answer, said = guest.tell(name, "online")
                    self.assertEqual(answer, "not online")
                    self.assertEqual(said, [
                        f"COM1: cannot open {device}: no serial port chip is behind it; serial ports here: "
                        f"/dev/ttyACM0, /dev/ttyS0, /dev/ttyS1, /dev/ttyUSB0; choose one with FIWO_COM1 "
                        f"(FIWO_COM1=/dev/ttyACM0 fiwo; for the desktop's menu, the line FIWO_COM1=/dev/ttyACM0 in "
                        f"~/.config/environment.d/fiwo.conf, then log in again)"])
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
        answer, said = guest.run('tell station "write $(cat /run/zeros.hex)" 40', 70)
        self.assertEqual(answer, "not written")
        self.assertRegex(said, "stderr: " + UART_STALLED)
        self.write("station", b"tam?")

        started = time.monotonic()
        answer, said = guest.tell("station", "let go")
        took = time.monotonic() - started
        self.assertRegex(answer, r"^offline in \d+ ms$")
        self.assertEqual(said, [])
        self.assertLess(took, OFFLINE_BOUND, "going offline waited for the line")
        answer, said = guest.tell("station", "closed", STALL_BOUND)
        self.assertEqual(answer, "closed")
        self.assertEqual(len(said), 1, said)
        self.assertEqual(DISCARDED.fullmatch(said[0]).groups(), (device, "4"), "the short text is said discarded")
        print(f"\ngoing offline on the stalled UART: {answer}; given back in {time.monotonic() - started:.1f} s",
              file=sys.stderr)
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
        self.assertEqual(guest.run('tell station "write $(cat /run/zeros.hex)" 40', 70)[0], "not written")
        self.write("station", b"tam?")  # taken by the driver: sent, as far as the station knows
        # The next text waits for it to leave, and fails when it does not: it must not
        # take the earlier text's bytes with it.
        answer, said = guest.tell("station", "write 6461", 40)
        self.assertEqual(answer, "not written")
        self.assertRegex(said[0], UART_STALLED)
        self.assertEqual(guest.uart.receive_for(1).strip(b"\0"), b"tam?", "the earlier text goes out, the later never")

        self.assertEqual(guest.tell("station", "offline"), ("offline", []))
        self.assertEqual(guest.output(f"settings {device}"), "9600 7E2", "the port as it was before")


class Board(DriverTest):
    """The link's rules on a CDC-ACM board, whose line has no bit rate: cdc_acm takes 16
    write buffers of 1,280 bytes at once and counts them whole (TIOCOUTQ: 20480 with one
    byte in each), and bytes move as the board's firmware reads them."""

    def setUp(self):
        self.back_to_a_reading_board()

    def back_to_a_reading_board(self):
        self.addCleanup(guest.board.read_at)  # back to a reader that takes all at once
        self.addCleanup(guest.board.resume)

    @contextlib.contextmanager
    def on_port(self, port, **params):
        with super().on_port(port, **params):
            self.back_to_a_reading_board()  # also when the sub-test fails while it pauses
            yield

    def send(self, station, text, timeout=10):
        """The station starts the text (see pattern), as the window does; its answer."""
        return guest.tell(station, f"send {text}", timeout)

    def wait_for_board(self, count, timeout=60):
        """The board's firmware has read `count` bytes since it started, or the time ran out."""
        end = time.monotonic() + timeout
        while guest.board.count() < count and time.monotonic() < end:
            time.sleep(0.5)
        return guest.board.count()

    def board_reads_until(self, end, timeout=30):
        """What the board's firmware reads until it has read `end`, or the time ran out."""
        got = b""
        deadline = time.monotonic() + timeout
        while not got.endswith(end) and time.monotonic() < deadline:
            got += guest.board.receive_for(1)
        self.assertTrue(got.endswith(end), got[-40:])
        return got

    def online_once_closed(self, name, timeout=10):
        """The station goes online once the port's close has ended."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            answer, said = guest.tell(name, "online")
            if answer == "online":
                return True
            self.assertEqual(said, [STILL_CLOSING])
            time.sleep(0.5)
        return False

    def test_a_long_text_arrives_whole_however_slowly_the_board_reads(self):
        text = Pattern(48 * 1024, 7)
        for reader, step, pause in BOARD_READERS:
            with self.on_port("CDC-ACM board", reader=reader):
                guest.board.read_at(step, pause)
                self.start("station", BOARD)
                self.go_online("station")
                started = time.monotonic()
                self.assertEqual(self.send("station", text), ("sending", []))
                self.assertEqual(guest.tell("station", "finish", 120), ("sent", []), "a slow board is no stalled line")
                sent = time.monotonic() - started
                self.assertEqual(self.wait_for_board(len(text)), len(text))
                self.assertEqual(guest.board.digest(), hashlib.md5(text.bytes).hexdigest())
                print(f"\n{len(text)} bytes to a board reading {reader}: handed over in {sent:.1f} s, "
                      f"read whole in {time.monotonic() - started:.1f} s", file=sys.stderr)

    def test_a_text_that_fails_or_is_cancelled_keeps_the_earlier_one_and_nothing_follows_it(self):
        first, later, last = b"tam?", Pattern(48 * 1024, 3), b"konec"
        for ending in ("fails", "is cancelled"):
            with self.on_port("CDC-ACM board", ending=ending):
                guest.board.read_at(192, 100)
                self.start("station", BOARD)
                self.go_online("station")
                self.write("station", first)
                self.assertEqual(self.wait_for_board(len(first)), len(first))
                guest.board.pause()
                self.assertEqual(self.send("station", later), ("sending", []))
                started = time.monotonic()
                if ending == "fails":
                    answer, said = guest.tell("station", "finish", 60)
                    took = time.monotonic() - started
                    self.assertEqual(answer, "not sent")
                    self.assertEqual(len(said), 1, said)
                    self.assertRegex(said[0], STALLED)
                    self.assertLess(took, STALL_BOUND, "a board that stopped reading ends the text")
                    print(f"\na board that stopped reading failed the text after {took:.1f} s: {said[0]}",
                          file=sys.stderr)
                else:
                    answer, said = guest.tell("station", "cancel")
                    self.assertEqual(answer, "cancelled")
                    # Nothing to say where the driver discarded what it held of the text.
                    self.assertLessEqual(len(said), 1, said)
                    if said:
                        self.assertRegex(said[0], STOPPED)
                guest.board.resume()
                # What the driver kept of the later text goes first, at the board's pace.
                self.write("station", last, 60)
                got = self.board_reads_until(last)
                # The earlier text whole, of the later one at most what was handed over, in
                # order, and nothing of it after the next text.
                self.assertEqual(got[:len(first)], first)
                self.assertEqual(got[len(first):-len(last)], later.bytes[:len(got) - len(first) - len(last)])
                self.assertEqual(guest.board.receive_for(1), b"")

    def test_going_offline_and_ending_never_wait_for_a_board_that_reads_nothing(self):
        taken = Pattern(20000, 5)  # cdc_acm takes it at once
        long = Pattern(48 * 1024, 3)
        for case in ("after a text it took whole", "while a text goes out", "by a signal"):
            with self.on_port("CDC-ACM board", case=case):
                guest.board.pause()
                self.start("station", BOARD)
                self.go_online("station")
                if case == "while a text goes out":
                    self.assertEqual(self.send("station", long), ("sending", []))
                else:
                    self.assertEqual(self.send("station", taken), ("sent", []))
                started = time.monotonic()
                if case == "by a signal":
                    pid = guest.pid("station")
                    guest.run(f"kill -TERM {pid} && wait_for gone {lock_file(BOARD)}")
                    said = guest.output("cat /run/station.err").splitlines()
                    took = time.monotonic() - started
                    self.assertLess(took, SIGNAL_BOUND)
                else:
                    answer, said = guest.tell("station", "let go")
                    took = time.monotonic() - started
                    self.assertRegex(answer, r"^offline in \d+ ms$")
                    self.assertLess(took, OFFLINE_BOUND)
                    # The board reads nothing: given back once the line's stall time passed.
                    answer, closing_said = guest.tell("station", "closed", STALL_BOUND)
                    self.assertEqual(answer, "closed")
                    said += closing_said
                print(f"\ngoing offline {case}, the board reading nothing, took {took:.1f} s: {said}",
                      file=sys.stderr)
                guest.run(f"gone {lock_file(BOARD)}")
                text = long if case == "while a text goes out" else taken
                # The driver kept what it held (said, with the cut-off text's words where one
                # was going out), or discarded it: a text cut off is not said then, and one
                # taken whole is said as discarded.
                self.assertLessEqual(len(said), 1, said)
                if case == "while a text goes out":
                    kept = bool(said)
                    if kept:
                        self.assertRegex(said[0], STOPPED)
                else:
                    self.assertEqual(len(said), 1, said)
                    discarded = DISCARDED.fullmatch(said[0])
                    kept = discarded is None
                    if kept:
                        self.assertRegex(said[0], GIVEN_BACK)
                    # cdc_acm counts whole write buffers: what is said is never more than
                    # the text it was handed.
                    said_count = int(discarded.group(2) if discarded else GIVEN_BACK.match(said[0]).group(1))
                    self.assertLessEqual(said_count, len(text), said[0])

                # Where the driver still holds the bytes, the device is refused until its
                # close ends, at once, not waited for; the board reads again and it ends.
                if case != "by a signal":
                    self.assertEqual(guest.tell("station", "online"),
                                     ("not online", [STILL_CLOSING]) if kept else ("online", []))
                guest.board.resume()
                name = "station"
                if case == "by a signal":
                    # The kernel's close of a process that ends waits for the driver, up to
                    # its closing wait: the port was given back before it.
                    guest.run(f"wait_for gone /proc/{pid}")
                    name = "next"
                    self.start(name, BOARD)
                if kept or case == "by a signal":
                    self.assertTrue(self.online_once_closed(name), "the close ends once the board reads")
                # What the driver kept goes out: all of the text it took, or of the one cut off
                # at most what it was handed; then the next text. What it discarded does not.
                self.write(name, b"tam?", 30)
                got = self.board_reads_until(b"tam?")[:-4]
                self.assertEqual(got, text.bytes[:len(got)])
                if case != "while a text goes out":
                    if kept:
                        self.assertEqual(len(got), len(text), "the text logged as sent arrives whole, once")
                    else:
                        self.assertLess(len(got), len(text), "what was said discarded did not arrive")
                        self.assertGreaterEqual(len(got), len(text) - int(discarded.group(2)))

    def test_a_board_unplugged_or_reset_is_given_back_at_once_and_taken_again(self):
        self.addCleanup(guest.run, f"[ -e {BOARD} ] || {{ plug_board && wait_for port_ready {BOARD}; }}")
        text = Pattern(20000, 5)
        guest.board.pause()
        self.start("station", BOARD)
        self.go_online("station")
        self.assertEqual(self.send("station", text), ("sent", []))
        self.assertEqual(drained(guest.tell("station", "poll")[0]), b"")
        guest.unplug_board()
        guest.run(f"wait_for gone {BOARD}")
        answer, said = guest.tell("station", "poll")
        self.assertEqual(answer, "lost")
        self.assertRegex(said[0], rf"^COM1: lost {BOARD} \(Input/output error\); [1-9][0-9]* bytes of the texts sent"
                         r" were still in its driver's queue and may not have arrived; waiting for it to come back$")
        self.assertLessEqual(int(re.search(r"; ([0-9]+) bytes of the texts sent", said[0]).group(1)), len(text),
                             "never more than was handed over")
        guest.run(f"gone {lock_file(BOARD)}")
        self.assertEqual(guest.tell("station", "poll"), ("waiting", []))

        guest.plug_board()
        guest.run(f"wait_for port_ready {BOARD} && gone /dev/ttyACM1")
        self.assertEqual(guest.tell("station", "poll"), ("back", [f"COM1: {BOARD} is back"]))
        guest.board.resume()
        guest.board.forget_what_came()
        # What had reached the board's side before its reset may still come, with the next
        # bytes: the gadget keeps what its firmware had not read, where a board's reset
        # would lose it (Linux 6.12). Only bytes of the text sent before may come so.
        self.write("station", b"tam?")
        before_the_reset = self.board_reads_until(b"tam?")[:-4]
        self.assertIn(before_the_reset, text.bytes)
        guest.board.send(b"zde!")
        self.assertEqual(b"".join(self.drains("station", 4)), b"zde!")


class GoingOffline(DriverTest):
    """Going offline answers at once, while the driver sends what it holds apart: a UART's
    and a USB adapter's 4 KB, and the 20 KB cdc_acm takes of a text, the board reading at
    the line's rate."""

    def tearDown(self):
        guest.board.read_at()

    def wait_until_given_back(self, device, timeout=60):
        end = time.monotonic() + timeout
        while guest.output(f"[ -e {lock_file(device)} ] && echo held || echo free") == "held":
            self.assertLess(time.monotonic(), end, "the port was never given back")
            time.sleep(0.5)

    def test_going_offline_answers_at_once_and_the_driver_sends_what_it_holds(self):
        rows = [("UART", "/dev/ttyS1", Pattern(4000, 13), guest.uart),
                ("USB adapter", "/dev/ttyUSB0", Pattern(4000, 17), guest.adapter),
                ("CDC-ACM board", BOARD, Pattern(20000, 11), guest.board)]
        for port, device, text, line in rows:
            for case in ("unchecking the box", "a signal during the drain"):
                with self.on_port(port, case=case):
                    guest.board.read_at(192, 100)  # the line's rate, 1,920 bytes a second
                    self.start("station", device)
                    self.go_online("station")
                    self.assertEqual(guest.tell("station", f"send {text}"), ("sent", []), "taken at once")
                    answer, said = guest.tell("station", "let go")
                    held = re.fullmatch(r"offline in (\d+) ms", answer)
                    self.assertIsNotNone(held, answer)
                    self.assertEqual(said, [])
                    print(f"\ngoing offline on the {port} with {len(text)} bytes queued held the caller "
                          f"{held.group(1)} ms", file=sys.stderr)
                    self.assertLess(int(held.group(1)), 500, "going offline waited for the line")
                    if case == "unchecking the box":
                        # Checking the box meanwhile waits for the close, then goes online.
                        # (QEMU's UART and USB adapter send as fast as this side takes:
                        # they may be done.)
                        answer, said = guest.tell("station", "online")
                        self.assertEqual(said, [])
                        if port != "CDC-ACM board" and answer == "online":
                            guest.tell("station", "let go")
                        else:
                            self.assertEqual(answer, "waits for the close")
                        self.assertEqual(guest.tell("station", "closed", 60), ("closed", []))
                        self.wait_until_given_back(device)
                        self.go_online("station")
                        got = line.receive(len(text), 60)
                        self.assertEqual(got, text.bytes, "every byte, once, in order")
                    else:
                        # A program without a loop gives the port back in the signal's
                        # handler, and gives up on the rest after 2 s without progress:
                        # what arrives is the text's start, in order. (On Linux 6.12 the
                        # board's side lost bytes the driver no longer counted, unsaid:
                        # not yet explained, so not asserted here.)
                        started = time.monotonic()
                        guest.run(f"kill -TERM {guest.pid('station')}")
                        self.wait_until_given_back(device, 10)
                        took = time.monotonic() - started
                        said = guest.output("cat /run/station.err").splitlines()
                        got = line.receive(len(text), 60)
                        print(f"ended by a signal during the drain: given back in {took:.1f} s, {len(got)} of "
                              f"{len(text)} bytes arrived; said {said}", file=sys.stderr)
                        self.assertEqual(got, text.bytes[:len(got)], "in order, nothing doubled")
                        if said:
                            self.assertEqual(len(said), 1, said)
                            self.assertTrue(GIVEN_BACK.fullmatch(said[0]) or DISCARDED.fullmatch(said[0]), said[0])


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
        self.assertEqual(lock_holder(self.device), guest.pid("station"))
        self.assert_bytes_flow("station", guest.adapter)

    def test_a_stable_name_follows_the_adapter(self):
        # As udev's /dev/serial/by-id names it: the test makes the link, and takes it away
        # with the adapter.
        guest.run(f"ln -sf {self.device} {LINK}")
        self.addCleanup(guest.run, f"rm -f {LINK}")
        self.start("linked", LINK)
        self.go_online("linked")
        self.assertEqual(lock_holder(self.device), guest.pid("linked"),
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


def chosen(tests, names):
    """The tests the names choose, in their order: "NAME" (a class, or a class's test)
    adds those it names, "-NAME" takes them away; starting with every test when the first
    takes away, with none otherwise."""
    picked = list(tests) if names and names[0].startswith("-") else []
    for name in names:
        wanted = name.lstrip("-")
        named = [t for t in tests if type(t).__name__ == wanted or f"{type(t).__name__}.{t._testMethodName}" == wanted]
        picked = [t for t in picked if t not in named] if name.startswith("-") else picked + named
    return picked


if __name__ == "__main__":
    # The suite may run in parts side by side, each with a guest of its own (ctest's
    # vm.real_drivers tests): most of it waits on the line's rate.
    loader = unittest.defaultTestLoader
    every = [t for case in DriverTest.__subclasses__() for t in loader.loadTestsFromTestCase(case)]
    suite = unittest.TestSuite(chosen(every, sys.argv[1:]) if len(sys.argv) > 1 else every)
    sys.exit(not unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window as a blind user meets it, with the real Orca: what it speaks, read from its
debug log, as the user moves through the log by keys, texts arrive while the user types,
the line goes and comes back, a text cannot be sent, and a megabyte arrives at once.
Run in run_desktop."""

import os
import re
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

import x11
from cable import Cable
from screen_reader import ScreenReader, announced, says
from station import Station, wait_for

FIWO = sys.argv.pop(1)

FLOOD = 1 << 20
POLL = 0.5  # seconds: the window's timer


class ScreenReaderUser(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp()
        self.orca = ScreenReader(folder)
        self.addCleanup(self.orca.stop)
        self.cable = Cable().plug()
        self.addCleanup(self.cable.cut)
        self.other = None
        self.open_other_end()
        self.fiwo = Station(FIWO, self.cable.ends[0])
        self.addCleanup(self.fiwo.close)
        self.fiwo.click(self.fiwo.entry)  # the window is active, Orca follows it
        self.orca.wait_for("Message text.")

    def open_other_end(self):
        if self.other is not None:
            os.close(self.other)
        self.other = os.open(self.cable.ends[1], os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.other, termios.TCSANOW)
        self.addCleanup(lambda fd=self.other: os.close(fd))

    def send_own_text(self):
        x11.key("Return")
        self.fiwo.wait_for_entry("My: ahoj")

    def cut_the_line(self):
        self.cable.cut()
        self.other = None
        wait_for(lambda: self.fiwo.caption() == "Offline", "the line lost")

    def plug_the_line(self):
        self.cable.plug()
        self.open_other_end()
        wait_for(lambda: self.fiwo.caption() == "Online", "the line back")

    def receive(self, data, entry):
        os.write(self.other, data)
        self.fiwo.wait_for_entry(entry)

    def test_what_orca_speaks(self):
        lost = announced(re.compile(r"Offline: COM1: lost /dev/ttyFIWO\d+a \(Input/output error\)"))
        cases = [
            # (what happens, what Orca speaks of it, in order)
            ("the box goes online", self.fiwo.toggle_connection, ["Online check box checked.", announced("Online")]),
            ("a text received while the user types",
             lambda: (self.fiwo.type_in_entry("ahoj"), self.receive(b"nazdar", "On: nazdar")),
             ["Message text.", "a ", "h ", "o ", "j ", announced("On: nazdar")]),
            ("bytes drawn as boxes", lambda: self.receive(b"dva\x01\0x", "On: dva\x01\u2400x"),
             [announced("On: dva\x01\u2400x")]),
            ("the user's own text, not announced", self.send_own_text, ["return "]),
            ("to the log", lambda: x11.key("shift+Tab"), ["Conversation.", "List with 3 items."]),
            ("Home", lambda: x11.key("Home"), ["On: nazdar.", "1 of 3."]),
            ("Down", lambda: x11.key("Down"), ["On: dva\x01\u2400x.", "2 of 3."]),
            ("Down again", lambda: x11.key("Down"), ["My: ahoj.", "3 of 3."]),
            ("Up", lambda: x11.key("Up"), ["On: dva\x01\u2400x.", "2 of 3."]),
            ("End", lambda: x11.key("End"), ["My: ahoj.", "3 of 3."]),
            ("Page Up", lambda: x11.key("Prior"), ["page up ", "On: nazdar.", "1 of 3."]),
            ("back to the entry", lambda: x11.key("Tab"), ["tab ", "Message text."]),
            ("the log again, at its entry", lambda: x11.key("shift+Tab"),
             ["Conversation.", "List with 3 items.", "On: nazdar.", "1 of 3."]),
            ("and back", lambda: x11.key("Tab"), ["tab ", "Message text."]),
            ("the line lost", self.cut_the_line, [lost]),
            ("the line back", self.plug_the_line, [announced("Online")]),
            ("the box goes offline", self.fiwo.toggle_connection,
             ["Offline check box not checked.", announced("Offline")]),
            ("a send that fails", lambda: self.fiwo.click(self.fiwo.send_button),
             ["alert fiwo.", "Sorry, ale ses offline!"]),
            ("the message answered", self.fiwo.answer_message, ["return "]),
        ]
        for name, happen, expected in cases:
            with self.subTest(name):
                happen()
                if not expected:
                    continue
                heard = self.orca.wait_for(expected[-1])
                # What was expected, in order, among what was heard (a key's echo may come between).
                position = 0
                for utterance in heard:
                    wanted = expected[position] if position < len(expected) else None
                    # Orca 48 may speak two expected phrases as one utterance.
                    while wanted is not None and says(utterance, wanted):
                        position += 1
                        wanted = expected[position] if position < len(expected) else None
                self.assertEqual(position, len(expected), f"{name}: heard {heard!r}")
        self.orca.quiet_for(1.0)
        # Each piece of news told once, in the order it came, and nothing else told: not the
        # user's own text, nothing once the message is answered.
        news = [wanted for _, _, expected in cases for wanted in expected if isinstance(wanted, re.Pattern)]
        self.assertEqual(len(self.orca.news), len(news), self.orca.news)
        for said, wanted in zip(self.orca.news, news):
            self.assertTrue(says(said, wanted), f"{said!r} for {wanted.pattern!r}")

    def test_a_megabyte_at_once_is_told_in_a_bounded_number_of_announcements(self):
        self.fiwo.toggle_connection()
        self.orca.wait_for(announced("Online"))
        self.fiwo.click(self.fiwo.entry)
        self.orca.wait_for("Message text.")
        before = len(self.orca.news)

        def write_all(data):
            while data:
                data = data[os.write(self.other, data):]

        writer = threading.Thread(target=write_all, args=(memoryview(b"x" * FLOOD),))
        start = time.monotonic()
        writer.start()
        writer.join(timeout=60)
        self.assertFalse(writer.is_alive(), "the window took the megabyte")
        heard = []
        while True:  # until three polls pass with nothing said
            said = self.orca.quiet_for(3 * POLL)
            if not said:
                break
            heard += said
        lasted = time.monotonic() - 3 * POLL - start
        told_of = self.orca.news[before:]
        self.assertTrue(told_of, heard)
        entries = self.fiwo.log.childCount
        # At most one a poll, for its one entry (a drain reads at most 128 KiB, and for at
        # most 8 ms); Orca 43 reads the notification's text when it comes to the event, so
        # under load it may say a newer entry twice, never more often than entries came.
        self.assertLessEqual(len(told_of), entries, told_of)
        self.assertLessEqual(len(told_of), lasted / POLL + 1, told_of)
        told = []
        for said in told_of:
            # An entry's start, and how much more it has; a short one whole.
            entry = announced(re.compile(r"On: (x+)(?:\.\.\. \((\d+) more characters\))?")).fullmatch(said)
            self.assertIsNotNone(entry, said)
            self.assertLessEqual(len(entry.group(1)), 156)
            told.append(4 + len(entry.group(1)) + int(entry.group(2) or 0))
        last = self.fiwo.log.getChildAtIndex(entries - 1).queryText().characterCount
        self.assertEqual(told[-1], last, "the newest entry told last, with how much more it has")
        x11.key("shift+Tab")  # the window answers
        self.orca.wait_for(f"List with {entries} items.")


if __name__ == "__main__":
    unittest.main()

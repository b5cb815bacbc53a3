#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The log and the entry field as a user and an assistive tool meet them in the real
window: Enter held down sends once; a received entry with a NUL and control bytes is read
whole through AT-SPI and copied whole to the X clipboard, by keyboard and by its menu.
Run in run_desktop."""

import os
import subprocess
import sys
import termios
import tty
import unittest

import pyatspi

import x11
from cable import Cable
from station import Station, read_all, wait_for

FIWO = sys.argv.pop(1)


class LogAndEntry(unittest.TestCase):
    def setUp(self):
        self.cable = Cable().plug()
        self.addCleanup(self.cable.cut)
        # The other station: the test itself, on the cable's other end.
        self.other = os.open(self.cable.ends[1], os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.other)
        tty.setraw(self.other, termios.TCSANOW)
        # In the C locale, as on a machine with no locale set: the log's characters beyond
        # ASCII are read and copied as in any other.
        self.fiwo = Station(FIWO, self.cable.ends[0], c_locale=True)
        self.addCleanup(self.fiwo.close)
        self.fiwo.toggle_connection()
        wait_for(lambda: self.fiwo.caption() == "Online", "the caption Online")

    def popup_menu(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.fiwo.process.pid), ""],
                               capture_output=True, text=True).stdout.split()
        # Besides the main window, Qt keeps a window as large as the screen that shows nothing.
        screen = tuple(int(size) for size in x11.xdotool("getdisplaygeometry").split())
        menus = [int(window) for window in found if int(window) != self.fiwo.window_id
                 and x11.window_geometry(window)[2:] != screen]
        return menus[0] if menus else None

    def entry(self, index):
        return wait_for(lambda: self.fiwo.log.getChildAtIndex(index), f"entry {index}")

    def test_enter_held_down_sends_once(self):
        self.fiwo.type_in_entry("drzim")
        x11.hold_key("Return", 5.0)  # the server repeats it about 110 times
        self.fiwo.wait_for_entry("My: drzim")
        self.assertEqual(read_all(self.other, 1.5), b"drzim")
        self.assertEqual(self.fiwo.entries(), ["My: drzim"], "one send, no empty ones")
        self.assertEqual(self.fiwo.entry_text(), "")

    def test_a_received_entry_is_read_and_copied_whole(self):
        os.write(self.other, b"before\0after\x1b[1m\r\n\x81\xad")
        whole = "On: before\0after\x1b[1m\r\n\x81\xad"  # the code page's characters
        spoken = whole.replace("\0", "\u2400")
        wait_for(lambda: self.fiwo.entries() == [spoken], "the entry, read whole")
        self.assertEqual(self.entry(0).queryText().getText(0, -1), spoken)
        os.write(self.other, b"druhy")
        self.fiwo.wait_for_entry("On: druhy")

        def copied(what):
            wait_for(lambda: x11.clipboard_text() == what, f"{what!r} on the clipboard")

        def select(index):
            self.fiwo.click(self.entry(index))
            wait_for(lambda: self.entry(index).getState().contains(pyatspi.STATE_SELECTED), "the selection")

        select(0)
        x11.key("ctrl+c")
        copied(whole)
        select(1)
        x11.key("ctrl+Insert")
        copied("On: druhy")

        x, y = self.fiwo.log.getChildAtIndex(0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[:2]
        x11.xdotool("mousemove", x + 20, y + 4)
        x11.xdotool("click", 3)
        # Assistive tools meet a popup menu through focus events, not in the window tree:
        # the menu is found as the process's other window, and its one item clicked.
        menu = wait_for(self.popup_menu, "the menu")
        left, top, width, height = x11.window_geometry(menu)
        x11.xdotool("mousemove", left + width // 2, top + height // 2)
        x11.xdotool("click", 1)
        copied(whole)
        self.assertTrue(self.entry(0).getState().contains(pyatspi.STATE_SELECTED), "the right click selected it")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The cable is cut while fiwo is online (socat killed): the window stays responsive, a
send says "Neodeslano..." and keeps the text, and unchecking and checking again works
once a cable is back. Run in run_desktop."""

import os
import select
import sys
import termios
import time
import tty
import unittest

from cable import Cable
from station import Station, wait_for

FIWO = sys.argv.pop(1)


def read_line(device, count, timeout=5.0):
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd, termios.TCSANOW)
        data = b""
        end = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < end:
            if select.select([fd], [], [], 0.1)[0]:
                data += os.read(fd, 4096)
        return data
    finally:
        os.close(fd)


class CableCut(unittest.TestCase):
    def test_the_window_survives_a_cut_cable_and_reconnects(self):
        cable = Cable().plug()
        self.addCleanup(cable.cut)
        fiwo = Station(FIWO, cable.ends[0])
        self.addCleanup(fiwo.close)
        fiwo.toggle_connection()
        wait_for(lambda: fiwo.caption() == "Online", "the caption Online")

        cable.cut()
        time.sleep(1.2)  # a few receive polls on the dead line
        fiwo.type_in_entry("jsi tam?")  # the window still answers the keyboard
        fiwo.click(fiwo.send_button)
        self.assertEqual(fiwo.wait_for_message(), ("fiwo", "Neodeslano..."))
        fiwo.answer_message()
        self.assertEqual(fiwo.entry_text(), "jsi tam?", "the text stays to be sent again")
        self.assertNotIn("My: jsi tam?", fiwo.entries(), "not logged as sent")

        fiwo.toggle_connection()
        wait_for(lambda: not fiwo.checked() and fiwo.caption() == "Offline", "offline")
        cable.plug()
        fiwo.toggle_connection()
        wait_for(lambda: fiwo.caption() == "Online", "online on the new cable")
        fiwo.click(fiwo.send_button)
        self.assertEqual(read_line(cable.ends[1], 8), b"jsi tam?")
        fiwo.wait_for_entry("My: jsi tam?")


if __name__ == "__main__":
    unittest.main()

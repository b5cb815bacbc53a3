#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The cable is cut while fiwo is online (socat killed): within one poll the window says
"Offline", the box stays checked, the port is given back and the box's hint says why; a
send says "Sorry, ale ses offline!". The cable plugged back in under the same names: the
window goes "Online" by itself and the conversation goes on. Unchecking the box while it
waits ends the waiting. Run in run_desktop."""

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
POLL = 0.5  # the window's receive poll


class Far:
    """The other end of the cable, as a terminal program holds it."""

    def __init__(self, device):
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)

    def read(self, count, timeout=5.0):
        data = b""
        end = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < end:
            if select.select([self.fd], [], [], 0.1)[0]:
                data += os.read(self.fd, 4096)
        return data

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def lock_file(device):
    return os.path.join("/var/lock",
                        "LCK.." + os.path.realpath(device).removeprefix("/dev/").replace("/", "_"))


class CableCut(unittest.TestCase):
    def test_a_cut_cable_shows_offline_and_the_chat_resumes_when_it_is_back(self):
        cable = Cable().plug()
        self.addCleanup(cable.cut)
        fiwo = Station(FIWO, cable.ends[0])
        self.addCleanup(fiwo.close)
        fiwo.toggle_connection()
        wait_for(lambda: fiwo.caption() == "Online", "the caption Online")
        held = lock_file(cable.ends[0])
        self.assertTrue(os.path.exists(held))

        cut = time.monotonic()
        cable.cut()
        wait_for(lambda: fiwo.caption() == "Offline", "the caption Offline")
        self.assertLess(time.monotonic() - cut, POLL + 1.0, "noticed within one poll")
        self.assertTrue(fiwo.checked(), "the box stays checked")
        self.assertFalse(os.path.exists(held), "the port was given back")
        self.assertIn("lost", fiwo.hint())
        self.assertIn("waiting for it to come back", fiwo.hint())

        fiwo.type_in_entry("jsi tam?")
        fiwo.click(fiwo.send_button)
        self.assertEqual(fiwo.wait_for_message(), ("fiwo", "Sorry, ale ses offline!"))
        fiwo.answer_message()
        self.assertEqual(fiwo.entry_text(), "jsi tam?", "the text stays to be sent again")

        plugged = time.monotonic()
        cable.plug()
        wait_for(lambda: fiwo.caption() == "Online", "the caption Online again")
        self.assertLess(time.monotonic() - plugged, 2 * POLL + 1.0, "back within two polls")
        self.assertEqual(fiwo.hint(), "")
        far = Far(cable.ends[1])
        self.addCleanup(far.close)
        fiwo.click(fiwo.send_button)
        self.assertEqual(far.read(8), b"jsi tam?")
        os.write(far.fd, b"ano!")
        fiwo.wait_for_entry("On: ano!")

        far.close()
        cable.cut()
        wait_for(lambda: fiwo.caption() == "Offline" and fiwo.hint() != "", "offline again")
        fiwo.toggle_connection()
        wait_for(lambda: not fiwo.checked(), "the box unchecked")
        self.assertEqual(fiwo.hint(), "")
        cable.plug()
        time.sleep(3 * POLL)
        self.assertEqual(fiwo.caption(), "Offline", "no more attempts once unchecked")
        self.assertFalse(os.path.exists(lock_file(cable.ends[0])))

        status, said = fiwo.close()
        lines = said.splitlines()
        self.assertEqual(sum("; waiting for it to come back" in line for line in lines), 2, said)
        self.assertEqual(sum(line.endswith(" is back") for line in lines), 1, said)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""fiwo against picocom, a terminal program it did not write, on the other end of a
virtual null-modem cable: what one types shows in the other, both ways. Run in
run_desktop."""

import sys
import unittest

from cable import Cable
from station import Station, wait_for
from terminal import TerminalProgram

FIWO = sys.argv.pop(1)


class FiwoAndPicocom(unittest.TestCase):
    def test_what_one_types_shows_in_the_other(self):
        cable = Cable().plug()
        self.addCleanup(cable.cut)
        picocom = TerminalProgram(["picocom", "--baud", "19200", cable.ends[1]], "picocom")
        self.addCleanup(picocom.close)
        self.assertTrue(picocom.wait_for("Terminal ready"), picocom.screen())
        fiwo = Station(FIWO, cable.ends[0])
        self.addCleanup(fiwo.close)

        fiwo.toggle_connection()
        wait_for(lambda: fiwo.caption() == "Online", "the caption Online")
        fiwo.say("ahoj z fiwo")
        self.assertTrue(picocom.wait_for("ahoj z fiwo"), picocom.screen())

        picocom.type("nazdar z picocomu")
        wait_for(lambda: "".join(e[4:] for e in fiwo.entries() if e.startswith("On: ")) == "nazdar z picocomu",
                 "picocom's text in fiwo's log")


if __name__ == "__main__":
    unittest.main()

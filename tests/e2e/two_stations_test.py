#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two fiwo processes, one on each end of a virtual null-modem cable, chat both ways as
their users drive them. Run in run_desktop."""

import sys
import unittest

from cable import Cable
from station import Station, wait_for

FIWO = sys.argv.pop(1)


def received(station):
    """Everything the station logged as received, joined: the line has no boundaries."""
    return "".join(entry[4:] for entry in station.entries() if entry.startswith("On: "))


class TwoStations(unittest.TestCase):
    def setUp(self):
        self.cable = Cable().plug()
        self.addCleanup(self.cable.cut)
        self.left = Station(FIWO, self.cable.ends[0], position=(20, 20))
        self.addCleanup(self.left.close)
        # The right one in the C locale, as on a machine with no locale set: it types, sends,
        # receives and shows Czech letters as the left one does.
        self.right = Station(FIWO, self.cable.ends[1], position=(420, 20), c_locale=True)
        self.addCleanup(self.right.close)

    def test_they_chat_both_ways(self):
        for station in (self.left, self.right):
            self.assertEqual(station.caption(), "Offline")
            station.toggle_connection()
            wait_for(lambda: station.caption() == "Online", "the caption Online")
            self.assertTrue(station.checked())

        self.left.say("Ahoj, jak se mas?")
        self.left.wait_for_entry("My: Ahoj, jak se mas?")
        wait_for(lambda: received(self.right) == "Ahoj, jak se mas?", "the text at the other station")
        self.assertEqual(self.left.entry_text(), "", "Enter empties the entry")

        self.right.say("Dobře, díky!")
        wait_for(lambda: received(self.left) == "Dobře, díky!", "Czech letters at the other station")

        self.right.type_in_entry("tlacitkem")
        self.right.click(self.right.send_button)
        self.right.wait_for_entry("My: tlacitkem")
        wait_for(lambda: received(self.left) == "Dobře, díky!tlacitkem", "a text sent with the button")
        self.assertEqual(self.right.entry_text(), "tlacitkem", "the button keeps the text")
        self.assertEqual(self.right.entries(), ["On: Ahoj, jak se mas?", "My: Dobře, díky!", "My: tlacitkem"])


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real fiwo program in a Wayland session (run in `run_desktop --wayland`): under Weston,
on Qt's Wayland platform, with no X display to fall back on. A user goes online and sends
with the button and with Enter; Enter held down sends once, though the repeats are the
program's own here (Wayland leaves repeating a held key to each program); Enter held to
close the offline message box sends nothing more; an entry of the log is copied by the
keyboard and by its menu; Orca speaks the texts that arrive and the log's entries as the
keys reach them; and the window is as large as its layout says, with the frame
Qt draws itself inside that size and the controls laid out in what is left."""

import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

import wayland
import x11
from screen_reader import ScreenReader, announced, normal, says
from station import application_of, exclusive, find, read_all, wait_for

FIWO = os.path.abspath(sys.argv.pop(1))
LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "ui", "Unit1.dfm")
# The layout's controls as assistive tools name them.
CONTROLS = {
    "Edit1": (pyatspi.ROLE_TEXT, "Message"),
    "Button2": (pyatspi.ROLE_PUSH_BUTTON, "Poslat"),
    "CheckBox1": (pyatspi.ROLE_CHECK_BOX, None),
    "GroupBox1": (pyatspi.ROLE_PANEL, "Status"),
    "ListBox1": (pyatspi.ROLE_LIST, "Conversation"),
}
# The layout's sizes of the window are its outer ones, drawn around a client area that a
# frame's borders and caption made this much smaller.
DESIGN_FRAME = (8, 24)


def stored_layout():
    """The window's outer size, and each control's rectangle and anchors, from the layout."""
    with open(LAYOUT, encoding="utf-8") as layout:
        text = layout.read()
    outer = (int(re.search(r"^  Width = (\d+)$", text, re.M)[1]),
             int(re.search(r"^  Height = (\d+)$", text, re.M)[1]))
    controls = {}
    for name, body in re.findall(r"^  object (\w+): \w+\n(.*?)^  end$", text, re.M | re.S):
        values = dict(re.findall(r"^    (\w+) = (.*)$", body, re.M))
        if "Left" in values:
            anchors = values.get("Anchors", "[akLeft, akTop]").strip("[]").split(", ")
            controls[name] = (tuple(int(values[key]) for key in ("Left", "Top", "Width", "Height")), anchors)
    return outer, controls


class FiwoOnWayland(unittest.TestCase):
    def setUp(self):
        self.assertEqual(os.environ.get("QT_QPA_PLATFORM"), "wayland", "run in run_desktop --wayland")
        self.master, self.slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        env = dict(os.environ, FIWO_COM1=os.ttyname(self.slave))
        env.pop("DISPLAY")  # Wayland alone: no X server to fall back on
        pyatspi.Registry.getDesktop(0)  # the registry runs before the program registers
        self.fiwo = subprocess.Popen([FIWO], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True)
        self.addCleanup(self.stop)
        self.app = wait_for(lambda: application_of(self.fiwo.pid), "fiwo on the accessibility bus")
        self.frame = wait_for(lambda: find(self.app, pyatspi.ROLE_FRAME, "FIWO"), "the window")
        self.controls = {name: find(self.frame, role, label) for name, (role, label) in CONTROLS.items()}
        self.box, self.entry, self.log = (self.controls[name] for name in ("CheckBox1", "Edit1", "ListBox1"))
        # Qt knows no place of its window here: what it tells assistive tools is in the
        # window's client area, which Weston shows where the window is opaque.
        self.window = wayland.find_surface(self.fiwo.pid, "xdg_toplevel", "FIWO")
        self.assertIsNotNone(self.window.client, "the window marks its client area opaque")

    def stop(self):
        if self.fiwo.poll() is None:
            self.fiwo.kill()
        _, said = self.fiwo.communicate()
        # It found its platform and everything it asked for: not a word on standard error
        # but Qt's own about the screen reader: the events Orca 48 asks Qt 6.8's AT-SPI bridge
        # for, and a key event whose answer from a busy Orca did not come in time.
        qt_of_the_screen_reader = ("qt.accessibility.atspi: Subscription string not handled",
                                   "QSpiApplication::keyEventError")
        said = "".join(line for line in said.splitlines(keepends=True)
                       if not line.startswith(qt_of_the_screen_reader))
        self.assertEqual(said, "")

    # What a user does and sees.
    def extents(self, node):
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def click(self, node, button=1, at=None):
        x, y, width, height = self.extents(node)
        dx, dy = at or (width // 2, height // 2)
        wayland.click(self.window.client[0] + x + dx, self.window.client[1] + y + dy, button)

    def entries(self):
        return [self.log.getChildAtIndex(i).name for i in range(self.log.childCount)]

    def entry_text(self):
        return self.entry.queryText().getText(0, -1)

    def message_box(self):
        """The text of the message box that is open, or None."""
        for i in range(self.app.childCount):
            window = self.app.getChildAtIndex(i)
            if window is not None and window.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                return " ".join(node.name for node in pyatspi.findAllDescendants(
                    window, lambda node: node.getRole() == pyatspi.ROLE_LABEL) if node.name)
        return None

    def type_in_entry(self, text):
        self.click(self.entry)
        wait_for(lambda: self.entry.getState().contains(pyatspi.STATE_FOCUSED), "the entry's focus")
        x11.type_text(text)
        wait_for(lambda: self.entry_text() == text, f"{text!r} in the entry")

    def go_online(self):
        self.click(self.box)
        try:
            wait_for(lambda: exclusive(self.slave), "the port held")
            wait_for(lambda: self.box.name == "Online", "the caption Online")
        except TimeoutError as timeout:
            raise AssertionError(f"{timeout}, after a click on the box ({self.box.name!r}, at "
                                 f"{self.extents(self.box)} in {self.window}); Weston shows "
                                 f"{wayland.surfaces()}") from None

    def test_the_window_is_as_large_as_its_layout_with_the_controls_in_qts_frame(self):
        (width, height), stored = stored_layout()
        self.assertEqual((self.window.width, self.window.height), (width, height),
                         "the layout's outer size, the frame Qt draws included")
        left, top, client_width, client_height = self.window.client
        self.assertEqual(self.extents(self.frame)[2:], (client_width, client_height), "the client area")
        self.assertTrue(self.window.left < left and self.window.top < top and
                        left + client_width < self.window.left + self.window.width and
                        top + client_height < self.window.top + self.window.height, "inside a frame")
        design = (width - DESIGN_FRAME[0], height - DESIGN_FRAME[1])
        for name, ((x, y, w, h), anchors) in stored.items():
            at = self.extents(self.controls[name])
            for axis, (start, size, near, far) in enumerate(((x, w, "akLeft", "akRight"),
                                                             (y, h, "akTop", "akBottom"))):
                with self.subTest(name, axis="xy"[axis]):
                    client = (client_width, client_height)[axis]
                    place, extent = at[axis], at[axis + 2]
                    if near in anchors:
                        self.assertEqual(place, start, f"{near}: where the layout says")
                    if name == "CheckBox1":
                        continue  # assistive tools see the part of a check box that takes a click
                    if far in anchors:
                        self.assertEqual(client - place - extent, design[axis] - start - size,
                                         f"{far}: as far from that edge as in the layout")
                    if near not in anchors or far not in anchors:
                        self.assertEqual(extent, size, "as large as the layout says")

    def test_a_user_goes_online_and_sends_with_the_button_and_with_enter(self):
        self.go_online()
        self.type_in_entry("ahoj")
        x11.key("Return")
        self.assertEqual(read_all(self.master, 1.0), b"ahoj")
        self.assertEqual(self.entry_text(), "", "Enter empties the field")
        self.type_in_entry("tlacitko")
        self.click(self.controls["Button2"])
        self.assertEqual(read_all(self.master, 1.0), b"tlacitko")
        self.assertEqual(self.entry_text(), "tlacitko", "the button leaves the text in the field")
        os.write(self.master, b"nazdar")
        wait_for(lambda: self.entries() == ["My: ahoj", "My: tlacitko", "On: nazdar"], "the three entries")

    def test_enter_held_down_sends_once(self):
        # With the X server's repeat off, Weston gets one press: any repeat is Qt's own.
        subprocess.run(["xset", "r", "off"], check=True)
        self.addCleanup(subprocess.run, ["xset", "r", "on"], check=True)
        self.go_online()
        self.type_in_entry("x")
        x11.xdotool("keydown", "x")
        time.sleep(1.5)
        x11.xdotool("keyup", "x")
        wait_for(lambda: len(self.entry_text()) > 10, "a held letter typed again and again")
        x11.key("ctrl+a")
        x11.key("BackSpace")
        self.type_in_entry("drzim")
        x11.xdotool("keydown", "Return")
        time.sleep(3.0)  # about 100 repeats
        x11.xdotool("keyup", "Return")
        self.assertEqual(read_all(self.master, 1.5), b"drzim")
        self.assertEqual(self.entries(), ["My: drzim"], "one send, no empty ones")
        self.assertEqual(self.entry_text(), "")

    def test_enter_held_to_close_the_offline_message_sends_nothing_more(self):
        self.type_in_entry("ahoj")
        x11.key("Return")
        self.assertEqual(wait_for(self.message_box, "the message box"), "Sorry, ale ses offline!")
        x11.xdotool("keydown", "Return")  # closes the box; the window has the focus back
        time.sleep(2.0)
        x11.xdotool("keyup", "Return")
        wait_for(lambda: self.message_box() is None, "the message box to close")
        time.sleep(1.0)
        self.assertIsNone(self.message_box(), "no second send")
        self.assertEqual(self.entry_text(), "ahoj")
        self.assertEqual(self.entries(), [])

    def test_an_entry_is_copied_whole_from_the_log(self):
        self.go_online()
        os.write(self.master, b"before\0after\x1b[1m\r\n\x81\xad")
        whole = "On: before\0after\x1b[1m\r\n\x81\xad"  # the code page's characters
        wait_for(lambda: self.entries() == [whole.replace("\0", "\u2400")], "the entry, read whole")
        os.write(self.master, b"druhy")
        wait_for(lambda: self.entries()[1:] == ["On: druhy"], "the second entry")

        def copied(what):
            wait_for(lambda: wayland.clipboard_text() == what, f"{what!r} on the clipboard")

        def select(index):
            self.click(self.log.getChildAtIndex(index))
            wait_for(lambda: self.log.getChildAtIndex(index).getState().contains(pyatspi.STATE_SELECTED),
                     "the selection")

        select(0)
        x11.key("ctrl+c")
        copied(whole)
        select(1)
        x11.key("ctrl+Insert")
        copied("On: druhy")

        self.click(self.log.getChildAtIndex(0), button=3, at=(20, 4))
        menu = wayland.find_surface(self.fiwo.pid, "xdg_popup")
        wayland.click(menu.left + menu.width // 2, menu.top + menu.height // 2)
        copied(whole)
        self.assertTrue(self.log.getChildAtIndex(0).getState().contains(pyatspi.STATE_SELECTED),
                        "the right click selected it")

    def test_a_screen_reader_hears_texts_arriving_and_the_log_by_keys(self):
        orca = ScreenReader(tempfile.mkdtemp())  # after the program: Orca finds it running
        self.addCleanup(orca.stop)
        self.go_online()
        orca.wait_for(announced("Online"))
        self.click(self.entry)
        orca.wait_for("Message text.")
        for text in ("nazdar", "druha"):  # the focus stays in the entry
            os.write(self.master, text.encode())
            orca.wait_for(announced(f"On: {text}"))

        def heard_last(*expected):
            """The last words Orca spoke say these phrases; Orca 48 speaks two as one
            where Orca 43 speaks each."""
            heard = orca.wait_for(expected[-1])
            said = " ".join(normal(utterance) for utterance in heard[-len(expected):])
            self.assertTrue(all(says(said, wanted) for wanted in expected), f"{expected}: heard {heard!r}")

        x11.key("shift+Tab")
        heard_last("Conversation.", "List with 2 items.")
        x11.key("Home")
        heard_last("On: nazdar.", "1 of 2.")
        x11.key("Down")
        heard_last("On: druha.", "2 of 2.")
        self.assertEqual(len(orca.news), 3, f"each piece of news told once: {orca.news!r}")


if __name__ == "__main__":
    unittest.main()

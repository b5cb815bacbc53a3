#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real fiwo program in a real X server (run in run_desktop), a pseudo-terminal as the
other station: the window appears, a text typed and sent as a user would reaches the
other end, a text from the other end shows in the log (read through AT-SPI), and closing
the window while online ends the program at once, with no message, leaving the port free
and as it was, also while a text cannot go out; the end signals (TERM, INT, HUP, QUIT)
take the same road, and the program then ends by its signal."""

import os
import resource
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

import pyatspi

import x11
from station import application_of, exclusive, find, wait_for

FIWO = os.path.abspath(sys.argv.pop(1))


def read_from(fd, count, timeout=5.0):
    data = b""
    end = time.monotonic() + timeout
    while len(data) < count and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            data += os.read(fd, 4096)
    return data


class FiwoWindow(unittest.TestCase):
    def setUp(self):
        self.master, self.slave = os.openpty()
        self.device = os.ttyname(self.slave)
        self.addCleanup(self.stop)
        self.start()

    def start(self):
        env = dict(os.environ, FIWO_COM1=self.device)
        env.pop("QT_QPA_PLATFORM", None)
        pyatspi.Registry.getDesktop(0)  # the registry runs before the program registers
        # No core file from SIGQUIT's default action.
        self.fiwo = subprocess.Popen([FIWO], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        self.window = x11.find_window("FIWO", pid=self.fiwo.pid)
        app = wait_for(lambda: application_of(self.fiwo.pid), "fiwo on the accessibility bus")
        self.log = wait_for(lambda: find(app, pyatspi.ROLE_LIST, "Conversation"), "the log")

    def entries(self):
        return [self.log.getChildAtIndex(i).name for i in range(self.log.childCount)]

    def stop(self):
        self.end_fiwo()
        os.close(self.master)
        os.close(self.slave)

    def end_fiwo(self):
        if self.fiwo.poll() is None:
            self.fiwo.kill()
            self.fiwo.wait()
        self.fiwo.stdout.close()
        self.fiwo.stderr.close()

    def test_a_user_goes_online_sends_a_text_and_closes_the_window(self):
        x, y, width, height = x11.window_geometry(self.window)
        self.assertEqual((x, y), (230, 140))
        self.assertEqual((width, height), (277, 304), "no window manager here: no frame")

        x11.click(self.window, 80 + 20, 16 + 8)  # the connection box
        end = time.monotonic() + 5
        while not exclusive(self.slave) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertTrue(exclusive(self.slave), "online: the port is held")

        x11.click(self.window, 40, height - 22)  # the entry field, 12 pixels above the bottom
        x11.type_text("ahoj")
        x11.key("Return")
        self.assertEqual(read_from(self.master, 4), b"ahoj")
        self.assertEqual(read_from(self.master, 1, timeout=0.3), b"", "exactly the text's bytes")

        os.write(self.master, b"nazdar")  # within one poll: one entry
        wait_for(lambda: self.entries() == ["My: ahoj", "On: nazdar"], "the entry On: nazdar after My: ahoj",
                 timeout=5)

        x11.close_window(self.window)
        try:
            self.fiwo.wait(timeout=5)  # it ends, with nothing left to answer
        except subprocess.TimeoutExpired:
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.fiwo.pid), "."],
                                     capture_output=True, text=True).stdout.split()
            names = [x11.xdotool("getwindowname", w) for w in windows]
            self.fiwo.kill()
            self.fail(f"still running after the close; its windows: {names}; it said: "
                      + self.fiwo.stderr.read().decode())
        self.assertEqual(self.fiwo.returncode, 0)
        said = [line for line in self.fiwo.stderr.read().decode().splitlines() if line.strip()]
        self.assertEqual(said, [], "no message")
        self.assertFalse(exclusive(self.slave), "the port is free again")
        self.assertFalse(os.path.exists(os.path.join("/var/lock",
                                                     "LCK.." + self.device.removeprefix("/dev/").replace("/", "_"))))

    def test_closing_the_window_while_a_text_cannot_go_out_ends_at_once_and_gives_the_port_back(self):
        self.close_while_a_text_cannot_go_out(lambda: x11.close_window(self.window), 0)

    def test_an_end_signal_closes_the_window_as_its_close_button_does_then_ends_the_program_by_it(self):
        # The window closes as by its button: the port free and as it was, nothing said,
        # nothing of the stuck text later; then the program ends by the signal, as a shell
        # expects of it.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=signal.Signals(number).name):
                if self.fiwo.returncode is not None:
                    self.end_fiwo()
                    self.start()
                self.close_while_a_text_cannot_go_out(lambda: self.fiwo.send_signal(number), -number)
                read_from(self.master, 4096, timeout=0.3)

    def close_while_a_text_cannot_go_out(self, close, status):
        before = termios.tcgetattr(self.slave)
        x, y, width, height = x11.window_geometry(self.window)
        x11.click(self.window, 80 + 20, 16 + 8)  # the connection box
        end = time.monotonic() + 5
        while not exclusive(self.slave) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertTrue(exclusive(self.slave), "online: the port is held")

        x11.click(self.window, 40, height - 22)
        x11.type_text("ahoj")
        x11.key("Return")  # sent, and not read yet by the other end
        time.sleep(0.5)
        termios.tcflow(self.slave, termios.TCOOFF)  # the line takes nothing more
        x11.type_text("stuck")
        x11.key("Return")
        time.sleep(0.5)  # the text is going out

        start = time.monotonic()
        close()
        self.fiwo.wait(timeout=10)
        took = time.monotonic() - start
        self.assertLess(took, 3.0, "the window closes without waiting for the line")
        self.assertEqual(self.fiwo.returncode, status)
        said = [line for line in self.fiwo.stderr.read().decode().splitlines() if line.strip()]
        self.assertEqual(said, [], "no message: the user chose to close")
        self.assertFalse(exclusive(self.slave), "the port is free again")
        self.assertEqual(termios.tcgetattr(self.slave), before, "with the settings it had before")
        termios.tcflow(self.slave, termios.TCOON)
        self.assertEqual(read_from(self.master, 9, timeout=0.5), b"ahoj",
                         "what was sent is not thrown away; nothing of the stuck text goes out later")


if __name__ == "__main__":
    unittest.main()

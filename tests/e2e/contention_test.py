#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One port, several programs: while picocom, minicom, a Qt serial tool or another fiwo
holds it, going online says "Neotevreno..."; while fiwo holds it, they are refused.
picocom locks with flock, minicom with a UUCP lock file named after the device it is given,
a tool on Qt's QSerialPort with a lock file of Qt's own kind there (QLockFile), fiwo with both,
its lock file named after the device its path leads to. fiwo is given the cable's end by
its link in /dev (as a user gives a stable name from /dev/serial/by-id), minicom by the
kernel's name of the device, as programs that open it by that name do. Run in
run_desktop."""

import os
import subprocess
import sys
import time
import unittest

from cable import Cable
from station import Station, wait_for
from terminal import TerminalProgram

FIWO = sys.argv.pop(1)
QT_SERIAL_TOOL = sys.argv.pop(1)


class QtSerialTool:
    """The Qt serial tool holding a port, as a holder in a terminal is used here; this test
    is its parent, so that it is reaped once ended (a zombie would still seem to hold its
    lock)."""

    def __init__(self, device):
        self.process = subprocess.Popen([QT_SERIAL_TOOL, device, "60"], stdout=subprocess.PIPE, text=True)
        self.said = ""

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.said and time.monotonic() < end:
            self.said += self.process.stdout.readline()
        return text in self.said

    def screen(self):
        return self.said

    def close(self):
        self.process.terminate()
        self.process.wait()


class Contention(unittest.TestCase):
    def setUp(self):
        self.cable = Cable().plug()
        self.addCleanup(self.cable.cut)
        self.port = self.cable.ends[0]
        self.kernel_name = os.path.realpath(self.port)

    def start_fiwo(self, position=None):
        station = Station(FIWO, self.port, position)
        self.addCleanup(station.close)
        return station

    def go_online(self, station):
        station.toggle_connection()
        wait_for(lambda: station.caption() == "Online", "the caption Online")

    def test_fiwo_cannot_take_a_port_another_program_holds(self):
        fiwo = self.start_fiwo()
        holders = {
            "picocom": lambda: TerminalProgram(["picocom", "--baud", "19200", self.port], "holder"),
            "minicom": lambda: TerminalProgram(["minicom", "-D", self.kernel_name, "-b", "19200"], "holder"),
            "a Qt serial tool": lambda: QtSerialTool(self.kernel_name),
        }
        for name, start in holders.items():
            with self.subTest(holder=name):
                holder = start()
                try:
                    self.assertTrue(holder.wait_for("19200" if name != "a Qt serial tool" else "opened"),
                                    holder.screen())
                    fiwo.toggle_connection()
                    title, text = fiwo.wait_for_message()
                    self.assertEqual((title, text), ("fiwo", "Neotevreno..."))
                    fiwo.answer_message()
                    self.assertTrue(fiwo.checked())
                    self.assertEqual(fiwo.caption(), "Offline")
                    fiwo.toggle_connection()
                    wait_for(lambda: not fiwo.checked(), "the box unchecked")
                    self.assertIsNone(fiwo.message_box(), "unchecking says nothing")
                finally:
                    holder.close()

        with self.subTest(holder="another fiwo"):
            other = self.start_fiwo(position=(420, 20))
            self.go_online(other)
            fiwo.toggle_connection()
            self.assertEqual(fiwo.wait_for_message(), ("fiwo", "Neotevreno..."))
            fiwo.answer_message()
            other.close()
            fiwo.toggle_connection()  # unchecked
            fiwo.toggle_connection()  # and checked again: the port is free now
            wait_for(lambda: fiwo.caption() == "Online", "the port taken once free")

    def test_other_programs_cannot_take_a_port_fiwo_holds(self):
        fiwo = self.start_fiwo()
        self.go_online(fiwo)
        lock_file = "/var/lock/LCK.." + self.kernel_name.removeprefix("/dev/").replace("/", "_")
        self.assertEqual(int(open(lock_file).read().split()[0]), fiwo.process.pid)

        picocom = TerminalProgram(["picocom", "--baud", "19200", self.port], "picocom")
        self.addCleanup(picocom.close)
        self.assertTrue(picocom.wait_for("cannot lock"), picocom.screen())

        minicom = TerminalProgram(["minicom", "-D", self.kernel_name, "-b", "19200"], "minicom")
        self.addCleanup(minicom.close)
        self.assertTrue(minicom.wait_for("is locked"), minicom.screen())

        # QLockFile takes a lock file for stale unless it names a living process of the
        # program it was written by: fiwo's says both. (Run as root, the tool gets past the
        # kernel's exclusive flag: the lock file alone refuses it.)
        qt_tool = subprocess.run([QT_SERIAL_TOOL, self.kernel_name], capture_output=True, text=True, timeout=30)
        self.assertEqual(qt_tool.stdout, "not opened: Permission error while locking the device\n")
        self.assertEqual(int(open(lock_file).read().split()[0]), fiwo.process.pid, "the lock file stays, fiwo's")

        # QLockFile also takes a lock file older than 30 s for stale, whoever holds it, and
        # removes it when it can flock it: fiwo keeps an flock on its lock, and its time
        # fresh. A lock removed anyway is put back at the next poll, and said.
        aged = time.time() - 60
        os.utime(lock_file, (aged, aged))
        qt_tool = subprocess.run([QT_SERIAL_TOOL, self.kernel_name], capture_output=True, text=True, timeout=30)
        self.assertEqual(qt_tool.stdout, "not opened: Permission error while locking the device\n", "after 60 s")
        self.assertEqual(int(open(lock_file).read().split()[0]), fiwo.process.pid, "after 60 s, the lock stays fiwo's")
        wait_for(lambda: os.stat(lock_file).st_mtime > time.time() - 5, "the lock made fresh at a poll")
        os.unlink(lock_file)
        wait_for(lambda: int(open(lock_file).read().split()[0]) == fiwo.process.pid, "the lock put back at a poll")

        other = self.start_fiwo(position=(420, 20))
        other.toggle_connection()
        self.assertEqual(other.wait_for_message(), ("fiwo", "Neotevreno..."))
        other.answer_message()
        other_status, said = other.close()
        self.assertIn(self.port, said, "the refused open says which device and why")
        self.assertIn("in use", said)
        status, said = fiwo.close()
        self.assertIn(f"COM1: another program removed the lock file {lock_file} while {self.port} is held here; "
                      "it is put back\n", said)


if __name__ == "__main__":
    unittest.main()

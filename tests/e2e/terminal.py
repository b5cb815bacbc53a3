# SPDX-License-Identifier: MIT
"""A terminal program (picocom, minicom) on a serial line, run in tmux: typed into with
send-keys, read with capture-pane."""

import os
import shlex
import subprocess
import time

SOCKET = "fiwo-tests"  # a tmux server of the tests' own


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, *args], capture_output=True, text=True, check=check).stdout


class TerminalProgram:
    def __init__(self, command, session):
        self.session = session
        tmux("kill-session", "-t", session, check=False)
        # The pane's shell stays a while after the program ends, so what it said can be read.
        tmux("new-session", "-d", "-s", session, "-x", "120", "-y", "30", shlex.join(command) + "; sleep 60")
        self.shell = int(tmux("display-message", "-p", "-t", session, "#{pane_pid}"))

    def screen(self):
        return tmux("capture-pane", "-p", "-t", self.session, check=False)

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.screen():
                return True
            time.sleep(0.1)
        return False

    def type(self, text):
        tmux("send-keys", "-t", self.session, "-l", text)

    def close(self):
        """Ends the program, as closing its terminal does, and waits until it is gone (and
        so has let go of the port)."""
        try:
            with open(f"/proc/{self.shell}/task/{self.shell}/children") as children:
                programs = [int(pid) for pid in children.read().split()]
        except OSError:
            programs = []
        tmux("kill-session", "-t", self.session, check=False)
        end = time.monotonic() + 10
        while any(running(pid) for pid in programs) and time.monotonic() < end:
            time.sleep(0.05)


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return not stat.read().rsplit(") ", 1)[1].startswith("Z")
    except OSError:
        return False

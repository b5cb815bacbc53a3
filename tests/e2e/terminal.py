"""A terminal program (picocom, minicom) on a serial line, run in tmux: typed into with
send-keys, read with capture-pane."""

import shlex
import subprocess
import time


class TerminalProgram:
    def __init__(self, command, session):
        self.session = session
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "120", "-y", "30",
                        shlex.join(command) + "; sleep 30"], check=True)

    def screen(self):
        return subprocess.run(["tmux", "capture-pane", "-p", "-t", self.session],
                              capture_output=True, text=True).stdout

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.screen():
                return True
            time.sleep(0.1)
        return False

    def type(self, text):
        subprocess.run(["tmux", "send-keys", "-t", self.session, "-l", text], check=True)

    def keys(self, *names):
        subprocess.run(["tmux", "send-keys", "-t", self.session, *names], check=True)

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.session], capture_output=True)

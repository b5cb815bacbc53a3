# SPDX-License-Identifier: MIT
"""One fiwo process on one end of a line, driven with real X input and read through the
AT-SPI accessibility interface, as a user and an assistive tool meet it. Needs the
environment run_desktop sets up (an X server, a session bus, accessibility on)."""

import fcntl
import os
import select
import subprocess
import sys
import time

import pyatspi

import x11


def wait_for(condition, what, timeout=10.0):
    """The first true value of condition(); objects may be half-built while polled."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = condition()
            if value:
                return value
        except Exception:
            pass
        time.sleep(0.05)
    raise TimeoutError("timed out waiting for " + what)


def read_all(fd, timeout):
    """Every byte that arrives on the descriptor within the time."""
    data = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if select.select([fd], [], [], 0.05)[0]:
            data += os.read(fd, 4096)
    return data


def exclusive(fd):
    """Whether the terminal's exclusive flag is set: a port held by a program online."""
    flag = fcntl.ioctl(fd, 0x80045440, b"\0\0\0\0")  # TIOCGEXCL
    return int.from_bytes(flag, sys.byteorder) != 0


def find(root, role, name=None):
    return pyatspi.findDescendant(
        root, lambda node: node.getRole() == role and (name is None or node.name == name))


def application_of(pid):
    """The accessible application of the fiwo process with this pid, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "fiwo" and app.get_process_id() == pid:
            return app
    return None


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


class Station:
    def __init__(self, fiwo, device, position=None, c_locale=False):
        # A program registers with the accessibility registry as it starts: start that first.
        pyatspi.Registry.getDesktop(0)
        env = dict(os.environ, FIWO_COM1=device)
        if c_locale:  # as on a machine with no locale set (Python would give it C.UTF-8)
            env = {k: v for k, v in env.items() if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
        self.said = ""
        self.process = subprocess.Popen([fiwo], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        try:
            self.window_id = x11.find_window("FIWO", pid=self.process.pid)
        except TimeoutError:
            self.process.kill()
            raise AssertionError(f"fiwo showed no window (exit status {self.process.wait()}): "
                                 + self.process.stderr.read())
        if position:  # two windows would open on top of each other
            x11.xdotool("windowmove", "--sync", self.window_id, *position)
        self.app = wait_for(lambda: application_of(self.process.pid), "fiwo on the accessibility bus")
        self.window = wait_for(lambda: find(self.app, pyatspi.ROLE_FRAME, "FIWO"), "the window")
        self.entry = find(self.window, pyatspi.ROLE_TEXT, "Message")
        self.send_button = find(self.window, pyatspi.ROLE_PUSH_BUTTON, "Poslat")
        self.connection_box = find(self.window, pyatspi.ROLE_CHECK_BOX)
        self.log = find(self.window, pyatspi.ROLE_LIST, "Conversation")
        for control in ("entry", "send_button", "connection_box", "log"):
            if getattr(self, control) is None:
                raise AssertionError(f"the window has no accessible {control}")

    # What a user does.
    def click(self, node):
        x, y = centre(node)
        # No --sync: it waits for ever when the pointer is already there. The X server
        # takes the move and the click in order anyway.
        x11.xdotool("mousemove", x, y)
        x11.xdotool("click", 1)

    def toggle_connection(self):
        self.click(self.connection_box)

    def type_in_entry(self, text):
        self.click(self.entry)
        wait_for(lambda: self.entry.getState().contains(pyatspi.STATE_FOCUSED), "the entry's focus")
        x11.type_text(text)
        wait_for(lambda: self.entry_text() == text, f"{text!r} in the entry")

    def say(self, text):
        """Types a text and sends it with Enter."""
        self.type_in_entry(text)
        x11.key("Return")

    # What an assistive tool reads.
    def caption(self):
        return self.connection_box.name

    def hint(self):
        """The box's hint, as assistive tools read it: why the link is offline."""
        return self.connection_box.description

    def checked(self):
        return self.connection_box.getState().contains(pyatspi.STATE_CHECKED)

    def entry_text(self):
        return self.entry.queryText().getText(0, -1)

    def entries(self):
        return [self.log.getChildAtIndex(i).name for i in range(self.log.childCount)]

    def wait_for_entry(self, entry, timeout=10.0):
        return wait_for(lambda: entry in self.entries(), f"the entry {entry!r}", timeout)

    def message_box(self):
        """(title, text) of the message box that is open, or None."""
        for i in range(self.app.childCount):
            window = self.app.getChildAtIndex(i)
            if window is not None and window.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                labels = [node.name for node in pyatspi.findAllDescendants(
                    window, lambda node: node.getRole() == pyatspi.ROLE_LABEL) if node.name]
                return window.name, " ".join(labels)
        return None

    def wait_for_message(self, timeout=10.0):
        return wait_for(self.message_box, "a message box", timeout)

    def answer_message(self):
        """Enter on the open message box, as a user closes it."""
        x11.key("Return")
        wait_for(lambda: self.message_box() is None, "the message box to close")

    def close(self):
        """Closes the window as a user does; gives the exit status and what it wrote to
        standard error."""
        if self.process.poll() is None:
            x11.close_window(self.window_id)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if not self.process.stderr.closed:
            self.said = self.process.stderr.read()
            self.process.stderr.close()
        return self.process.returncode, self.said

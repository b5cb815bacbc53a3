# SPDX-License-Identifier: MIT
"""Driving a program's window in a real X server as a user would: xdotool for the
pointer and keyboard, and WM_DELETE_WINDOW for the close button a window manager has."""

import os
import subprocess
import time

from Xlib import X, display, protocol


def xdotool(*args, timeout=20):
    # It reads the text it types in the locale's encoding: in the C locale it stops at the
    # first letter beyond ASCII.
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True,
                          timeout=timeout, env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.strip()


def find_window(title, pid=None, timeout=20):
    """The id of the visible window with this exact title (of this process)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        # Every condition must hold (--all); the pattern comes last.
        args = ["search", "--all", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", pid]
        args += ["--name", f"^{title}$"]
        found = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.split():
            return int(found.stdout.split()[0])
        time.sleep(0.1)
    raise TimeoutError(f"no window {title!r} appeared")


def window_geometry(window):
    """(x, y, width, height) of a window on the screen."""
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]


def click(window, x, y):
    """A left click at a point of the window's client area."""
    xdotool("mousemove", "--window", window, x, y)
    xdotool("click", 1)


def type_text(text):
    give_keys_to(text)
    xdotool("type", "--delay", 30, text)


def give_keys_to(text):
    """Puts each letter of the text that the keyboard map lacks (ř, š, ...) on an unused key
    first: xdotool would otherwise remap a key for each such letter as it types, and under
    load letters get lost that way."""
    letters = sorted({c.lower() for c in text if ord(c) > 126})
    if not letters:
        return
    keymap = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True).stdout
    mapped = set(keymap.split())
    free = [int(line.split()[1]) for line in keymap.splitlines()
            if len(line.split()) <= 3 and int(line.split()[1]) > 8]
    expressions = []
    for letter in letters:
        if f"U{ord(letter):04X}" in mapped:
            continue
        expressions += ["-e", "keycode %d = U%04X U%04X" % (free.pop(0), ord(letter), ord(letter.upper()))]
    if expressions:
        subprocess.run(["xmodmap", *expressions], check=True)


def key(name):
    xdotool("key", name)


def hold_key(name, seconds):
    """Holds a key down as a user does, with the server's auto-repeat on."""
    subprocess.run(["xset", "r", "on"], check=True)
    xdotool("keydown", name)
    time.sleep(seconds)
    xdotool("keyup", name)


def clipboard_text(timeout=5.0):
    """What the CLIPBOARD selection's owner gives as UTF8_STRING, decoded; None if nobody
    owns it."""
    screen = display.Display()
    try:
        window = screen.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        target = screen.intern_atom("UTF8_STRING")
        into = screen.intern_atom("FIWO_TEST_CLIPBOARD")
        window.convert_selection(screen.intern_atom("CLIPBOARD"), target, into, X.CurrentTime)
        screen.flush()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while screen.pending_events():
                event = screen.next_event()
                if event.type == X.SelectionNotify:
                    if event.property == X.NONE:
                        return None
                    value = window.get_full_property(into, X.AnyPropertyType)
                    return bytes(value.value).decode("utf-8") if value else ""
            time.sleep(0.02)
        raise TimeoutError("the clipboard's owner did not answer")
    finally:
        screen.close()


def close_window(window):
    """What a window manager's close button does: ask the window to close."""
    screen = display.Display()
    target = screen.create_resource_object("window", window)
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    target.send_event(event)
    screen.sync()  # a round trip: the server has taken the request before we hang up
    screen.close()

# SPDX-License-Identifier: MIT
"""Driving a program's windows in a Wayland session (run in `run_desktop --wayland`) as a
user would. Weston shows the session in a window of the X server, so the pointer and keys
that xdotool moves and presses there are the session's mouse and keyboard. A Wayland
program never learns where its windows are: Weston says so in its scene graph
(weston-debug), in the session's pixels, which are the X server's (Weston's window is the
only one there, at the screen's corner, and its output is at the session's origin)."""

import re
import subprocess
import time
from dataclasses import dataclass

import x11

VIEW = re.compile(r"View \d+ \(role (?P<role>[\w-]+|\(null\)), PID (?P<pid>\d+), surface ID \d+, "
                  r"(?P<what>.*), 0x[0-9a-f]+\):\n"
                  r"\s*position: \((?P<left>-?\d+), (?P<top>-?\d+)\) -> \((?P<right>-?\d+), (?P<bottom>-?\d+)\)\n"
                  r"(?:\s*\[opaque: \((?P<opaque_left>-?\d+), (?P<opaque_top>-?\d+)\) -> "
                  r"\((?P<opaque_right>-?\d+), (?P<opaque_bottom>-?\d+)\)\])?")


@dataclass
class Surface:
    role: str  # xdg_toplevel for a window, xdg_popup for a menu
    pid: int
    what: str  # "top-level window 'FIWO' of fiwo"
    left: int
    top: int
    width: int
    height: int
    # Where the program drew no frame of its own: the window's client area (None when the
    # program marked no part of it opaque).
    client: tuple = None


def surfaces():
    """The surfaces Weston shows, from its scene graph, topmost first."""
    graph = subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True,
                           check=True, timeout=10).stdout
    found = []
    for view in VIEW.finditer(graph):
        v = {key: int(value) for key, value in view.groupdict().items()
             if key not in ("role", "what") and value is not None}
        client = None
        if "opaque_left" in v:
            client = (v["opaque_left"], v["opaque_top"],
                      v["opaque_right"] - v["opaque_left"], v["opaque_bottom"] - v["opaque_top"])
        found.append(Surface(view["role"], v["pid"], view["what"], v["left"], v["top"],
                             v["right"] - v["left"], v["bottom"] - v["top"], client))
    return found


def find_surface(pid, role, title=None, timeout=20):
    """The process's surface of this role (with this title), once Weston shows it."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for surface in surfaces():
            if surface.pid == pid and surface.role == role and (
                    title is None or f"window '{title}' " in surface.what):
                return surface
        time.sleep(0.1)
    raise TimeoutError(f"no {role} {title or ''} of process {pid} appeared")


def click(x, y, button=1):
    """A click at a point of the session. The pointer comes into Weston's window from
    outside it (the X screen is larger): Weston's X11 back-end puts its pointer where the
    X pointer is only as it comes in, and moves it after that by how far the X pointer
    moved, kept within the session's edges, so that once the X pointer went past them the
    two no longer meet."""
    width, height = (int(size) for size in x11.xdotool("getdisplaygeometry").split())
    x11.xdotool("mousemove", width - 1, height - 1)
    x11.xdotool("mousemove", x, y)
    x11.xdotool("click", button)


def clipboard_text():
    """The clipboard's text as its owner gives it as UTF-8; None if nobody offers text."""
    pasted = subprocess.run(["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                            capture_output=True, timeout=10)
    return pasted.stdout.decode("utf-8") if pasted.returncode == 0 else None

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's first layout, however the window system first shows it: started again and
again where it is given the whole screen before its first frame, by an X window manager
that maximises every window as it maps it (matchbox) and by Weston's kiosk shell, the log
fills it and the entry field and its button are along its bottom edge, never left in the
top-left corner at the layout's size. Run in run_desktop. FIWO_FIRST_LAYOUT_STARTS sets how
many starts each (100 unless told)."""

import os
import subprocess
import sys
import time
import unittest

from Xlib import X, display

FIWO = sys.argv.pop(1)
STARTS = int(os.environ.get("FIWO_FIRST_LAYOUT_STARTS", "100"))


class Screen:
    """Pixels of an X window as they are shown."""

    def __init__(self, window=None):
        self.display = display.Display()
        self.window = self.display.create_resource_object("window", window) if window else self.display.screen().root

    def size(self):
        geometry = self.window.get_geometry()
        return geometry.width, geometry.height

    def pixel(self, x, y):
        return bytes(self.window.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data)

    def laid_out(self):
        """Whether the window shown fills the screen with its controls anchored: the log's
        colour beside its right edge (half-way down) is the log's colour near its top-left
        corner, and not the window's background (top right, beside the status frame)."""
        width, height = self.size()
        right = self.pixel(width - 20, height // 2)
        return right == self.pixel(20, 120) and right != self.pixel(width - 3, 3)


def wait_until(condition, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


class FirstLayout(unittest.TestCase):
    def starts(self, screen, env):
        """Starts fiwo again and again; the starts that left it laid out wrong."""
        env = dict(os.environ, FIWO_COM1="/nonexistent/fiwo-first-layout", **env)
        corners = []
        for start in range(STARTS):
            fiwo = subprocess.Popen([FIWO], env=env, stderr=subprocess.DEVNULL)
            try:
                if not wait_until(screen.laid_out, 10):
                    corners.append(start)
            finally:
                fiwo.terminate()
                fiwo.wait()
            # The next start begins from an empty screen.
            self.assertTrue(wait_until(lambda: not screen.laid_out(), 5), "the window went")
        return corners

    def start_beside(self, command):
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (process.terminate(), process.wait()))
        return process

    def test_maximised_by_an_x_window_manager(self):
        self.start_beside(["matchbox-window-manager", "-use_titlebar", "no"])
        corners = self.starts(Screen(), {"QT_QPA_PLATFORM": "xcb"})
        self.assertEqual(corners, [], f"{len(corners)} of {STARTS} starts left the controls in a corner")

    def test_under_westons_kiosk_shell(self):
        socket = "wayland-fiwo-kiosk"
        self.start_beside(["weston", "--backend=x11-backend.so", "--shell=kiosk-shell.so", f"--socket={socket}",
                           "--width=800", "--height=600"])
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(os.environ["XDG_RUNTIME_DIR"], socket)), 20),
                        "weston did not start")
        root = display.Display().screen().root

        def outputs():
            return [window.id for window in root.query_tree().children
                    if "Weston Compositor" in (window.get_wm_class() or ())]

        self.assertTrue(wait_until(outputs, 20), "weston shows no output window")
        corners = self.starts(Screen(outputs()[0]), {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": socket})
        self.assertEqual(corners, [], f"{len(corners)} of {STARTS} starts left the controls in a corner")


if __name__ == "__main__":
    unittest.main()

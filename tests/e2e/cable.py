# SPDX-License-Identifier: MIT
"""A virtual null-modem cable: a socat-linked pair of pseudo-terminals, each end named by
a link in /dev, as a USB adapter would be (/dev/ttyFIWO<pid>a <-> /dev/ttyFIWO<pid>b). The
names carry the test's process id, so suites run from two checkouts at once do not meet."""

import os
import subprocess
import time


class Cable:
    def __init__(self, names=None):
        names = names or (f"ttyFIWO{os.getpid()}a", f"ttyFIWO{os.getpid()}b")
        self.ends = [f"/dev/{name}" for name in names]
        self.process = None

    def plug(self):
        for end in self.ends:
            if os.path.lexists(end):
                os.unlink(end)
        self.process = subprocess.Popen(
            ["socat", *(f"pty,raw,echo=0,link={end}" for end in self.ends)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end_time = time.monotonic() + 10
        while not all(os.path.exists(end) for end in self.ends):
            if time.monotonic() > end_time or self.process.poll() is not None:
                raise RuntimeError("socat did not make the cable")
            time.sleep(0.02)
        return self

    def cut(self):
        """The cable is pulled: socat ends, and both ends hang up."""
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for end in self.ends:
            if os.path.lexists(end):
                os.unlink(end)

    def __enter__(self):
        return self.plug()

    def __exit__(self, *exc):
        self.cut()

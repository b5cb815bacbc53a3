# SPDX-License-Identifier: MIT
"""Started with no display at all, the program says so on one line, with how to start it in a
virtual X server and the packages that takes, and ends with status 1."""
import os
import subprocess
import sys

program = sys.argv[1]
environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
result = subprocess.run([program], env=environment, capture_output=True, text=True, timeout=30)
said = result.stderr.splitlines()
print(result.stderr, end="")
assert result.returncode == 1, f"exit status {result.returncode}"
assert len(said) == 1, f"{len(said)} lines on standard error"
assert "no display" in said[0] and "xvfb-run -a " in said[0], said[0]
assert "apt install xvfb xauth" in said[0], said[0]

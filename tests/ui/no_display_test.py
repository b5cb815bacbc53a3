# SPDX-License-Identifier: MIT
"""Started where Qt would find no display to show the window on, the program says why on one
line, with what to do and the packages that takes, and ends with status 1, where Qt would
abort: no display named at all; a Wayland display where no compositor answers, and no X;
a Wayland compositor there but Qt's Wayland plugin not installed, and no X."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

program, platforms = sys.argv[1:3]
scratch = tempfile.TemporaryDirectory()
runtime = scratch.name
base = {k: v for k, v in os.environ.items()
        if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
base["XDG_RUNTIME_DIR"] = runtime


def said_by(command, environment):
    result = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=30)
    print(result.stderr, end="")
    said = result.stderr.splitlines()
    assert result.returncode == 1, f"exit status {result.returncode}"
    assert len(said) == 1, f"{len(said)} lines on standard error"
    return said[0]


said = said_by([program], base)
assert said.startswith("fiwo: no display to show the window on: ") and "xvfb-run -a fiwo" in said, said
assert "apt install xvfb xauth" in said, said

said = said_by([program], dict(base, WAYLAND_DISPLAY="fiwo-no-compositor"))
assert f"no Wayland compositor answers at {runtime}/fiwo-no-compositor" in said, said
assert "no X display" in said and "xvfb-run -a fiwo" in said, said

# A compositor's socket that answers, and Qt's platform plugins as they are less the Wayland
# ones, put over Qt's own folder in a mount namespace of the test's own.
if os.geteuid() != 0:
    print("not root: the case without Qt's Wayland plugin is not run")
    sys.exit(0)
compositor = socket.socket(socket.AF_UNIX)
compositor.bind(os.path.join(runtime, "wayland-fiwo"))
compositor.listen()
without_wayland = os.path.join(runtime, "platforms")
shutil.copytree(platforms, without_wayland, ignore=shutil.ignore_patterns("libqwayland*"))
for session in ({"WAYLAND_DISPLAY": "wayland-fiwo"},
                {"WAYLAND_DISPLAY": "wayland-fiwo", "QT_QPA_PLATFORM": "wayland;xcb"}):
    said = said_by(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                    'mount --bind "$1" "$2" && exec "$3"', "sh", without_wayland, platforms, program],
                   dict(base, **session))
    assert "Wayland plugin is not installed" in said and said.endswith("sudo apt install qt6-wayland"), said

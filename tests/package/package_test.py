#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Debian package as a user meets it. scripts/package makes it from this build tree;
then its file list and control fields are what a user installs, the program unpacked
from it shows its window in a real X server (run under xvfb-run) with the package's icon,
and the checkers that Debian and the desktops run on such a package find nothing.

Arguments: scripts/package, the build tree, the project's version."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

from Xlib import display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import x11  # noqa: E402

PACKAGE_SCRIPT, BUILD_TREE, VERSION = sys.argv[1:4]
del sys.argv[1:4]
APP_ID = "org.example.fiwo"
# AppStream 1.0 (Debian 13) asks who develops a program in <developer>; AppStream 0.16
# (Debian 12) does not know the element yet, and says so as an information.
OLDER_APPSTREAM_FINDING = re.compile(r"^I: [\w.]+:\d+: unknown-tag developer$")

EXPECTED_FILES = {
    "/usr/bin/fiwo": "-rwxr-xr-x",
    "/usr/share/applications/fiwo.desktop": "-rw-r--r--",
    "/usr/share/icons/hicolor/scalable/apps/fiwo.svg": "-rw-r--r--",
    f"/usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
    "/usr/share/man/man1/fiwo.1.gz": "-rw-r--r--",
    "/usr/share/doc/fiwo/copyright": "-rw-r--r--",
    "/usr/share/doc/fiwo/changelog.gz": "-rw-r--r--",
}


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        made = run(PACKAGE_SCRIPT, "--from", BUILD_TREE, "--output", cls.scratch.name)
        if made.returncode != 0:
            raise RuntimeError(f"scripts/package failed:\n{made.stdout}{made.stderr}")
        cls.deb = os.path.join(cls.scratch.name, f"fiwo_{VERSION}_amd64.deb")
        cls.root = os.path.join(cls.scratch.name, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_holds_the_program_and_what_puts_it_in_the_desktop(self):
        listing = run("dpkg-deb", "-c", self.deb, check=True).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            if not mode.startswith("d"):
                files[path.removeprefix(".")] = mode
        self.assertEqual(files, EXPECTED_FILES)

    def test_control_fields(self):
        fields = {}
        for field in ("Package", "Version", "Architecture", "Section", "Priority",
                      "Maintainer", "Depends", "Recommends", "Description"):
            fields[field] = run("dpkg-deb", "-f", self.deb, field, check=True).stdout.strip()
        self.assertEqual(fields["Package"], "fiwo")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], "amd64")
        self.assertEqual(fields["Section"], "comm")
        self.assertEqual(fields["Priority"], "optional")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        synopsis, _, long_description = fields["Description"].partition("\n")
        self.assertEqual(synopsis, "text chat between two stations over a serial line")
        self.assertIn("FIWO_COM1", long_description)
        # Computed from the program's links, with the versions its symbols need. Debian 13
        # renamed the libraries whose interface has a time_t in it (libqt6core6t64).
        depends = {d.split()[0].removesuffix("t64"): d for d in fields["Depends"].split(", ")}
        for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6"):
            self.assertIn(library, depends)
            self.assertRegex(depends[library], r"\(>= [^)]+\)", library)
        self.assertEqual(fields["Recommends"], "qt6-wayland", "Qt's own platform for Wayland sessions")

    def test_the_program_shows_its_window_with_the_icon(self):
        # The program never opens the port here; still it is pointed away from the console.
        env = dict(os.environ, FIWO_COM1=os.path.join(self.scratch.name, "no-port"),
                   XDG_RUNTIME_DIR=self.scratch.name)
        env.pop("QT_QPA_PLATFORM", None)
        fiwo = subprocess.Popen([os.path.join(self.root, "usr/bin/fiwo")], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            window = x11.find_window("FIWO", pid=fiwo.pid)
            screen = display.Display()
            icon = screen.create_resource_object("window", window).get_full_property(
                screen.intern_atom("_NET_WM_ICON"), 0)
            self.assertIsNotNone(icon, "the window shows an icon")
            width, height = icon.value[0], icon.value[1]
            self.assertGreater(width * height, 0)
            screen.close()
        finally:
            fiwo.kill()
            _, errors = fiwo.communicate()
        self.assertNotIn(b"icon", errors.lower())

    def test_checkers_find_nothing(self):
        share = os.path.join(self.root, "usr/share")
        checks = {
            "desktop entry": ["desktop-file-validate", f"{share}/applications/fiwo.desktop"],
            "metainfo": ["appstreamcli", "validate", "--no-net", "--pedantic",
                         f"{share}/metainfo/{APP_ID}.metainfo.xml"],
            "manual page": ["man", "--warnings", "-l", f"{share}/man/man1/fiwo.1.gz"],
            "package": ["lintian", "--tag-display-limit", "0", self.deb],
        }
        # Their scratch files (lintian's caches) go to this test's folder, not /tmp.
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", TMPDIR=self.scratch.name)
        for name, command in checks.items():
            with self.subTest(name):
                result = run(*command, env=env)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                # Only the manual page's text goes to standard output; all else is a finding.
                found = result.stderr if name == "manual page" else result.stdout
                found = "\n".join(line for line in found.splitlines()
                                  if not line.startswith("\u2714")  # appstreamcli's "valid"
                                  and not OLDER_APPSTREAM_FINDING.search(line))
                self.assertEqual(found.strip(), "", f"{name}: {' '.join(command)}")


if __name__ == "__main__":
    unittest.main(verbosity=2)

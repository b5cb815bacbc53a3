#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every source, script and build file says under which licence it is, on its first
lines: SPDX-License-Identifier: MIT, the licence of LICENSE and of the package's copyright
file.

Usage: licence_test.py <the source tree>"""

import os
import subprocess
import sys
import unittest

ROOT = sys.argv.pop(1)
LINE = "SPDX-License-Identifier: MIT"
SOURCES = (".cpp", ".h", ".c", ".py", ".sh", ".cmake", ".desktop", ".1", ".in")


def files():
    tracked = subprocess.run(["git", "-C", ROOT, "ls-files"], capture_output=True, text=True, check=True)
    for path in tracked.stdout.split():
        if "/corpus/" in path:
            continue
        name = os.path.basename(path)
        with open(os.path.join(ROOT, path), "rb") as file:
            head = file.read(200)
        if name == "CMakeLists.txt" or path.endswith(SOURCES) or head.startswith(b"#!"):
            yield path, head.decode("utf-8", "replace")


class LicenceLines(unittest.TestCase):
    def test_every_source_script_and_build_file_names_its_licence(self):
        unnamed = [path for path, head in files() if LINE not in "\n".join(head.splitlines()[:3])]
        self.assertEqual(unnamed, [])

    def test_the_copyright_file_and_the_licence_agree(self):
        with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as licence:
            self.assertTrue(licence.read().startswith("MIT License"))
        with open(os.path.join(ROOT, "packaging", "copyright"), encoding="utf-8") as copyright_file:
            text = copyright_file.read()
        self.assertIn("License: Expat", text)
        self.assertIn(LINE, text)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The developers' tour stays true: every file and folder docs/architecture.md names is
there, and every name it says is in a file (`kLockDirectory` in `src/.../uucp_lock.cpp`)
is in that file.

Usage: architecture_test.py <the source tree>"""

import glob
import os
import re
import sys
import unittest

ROOT = sys.argv.pop(1)
TOUR = os.path.join(ROOT, "docs", "architecture.md")
FOLDERS = ("src/", "tests/", "bench/", "scripts/", "docs/", "data/")
SOURCE = re.compile(r"^[\w.*]+\.(cpp|h|dfm|py|c|md|sh)$|^[\w]+\.\*$")


def quoted(text):
    return re.findall(r"`([^`\n]+)`", text)


def tracked_files():
    names = []
    for folder in ("src", "tests", "bench", "docs"):
        for directory, _, files in os.walk(os.path.join(ROOT, folder)):
            names += [os.path.relpath(os.path.join(directory, f), ROOT) for f in files]
    return names


class ArchitectureTour(unittest.TestCase):
    def setUp(self):
        with open(TOUR, encoding="utf-8") as tour:
            self.text = tour.read()

    def test_every_path_it_names_is_there(self):
        for name in quoted(self.text):
            if name.startswith(FOLDERS) and " " not in name:
                with self.subTest(path=name):
                    self.assertTrue(glob.glob(os.path.join(ROOT, name)), f"{name} is gone")

    def test_every_file_it_names_by_itself_is_in_the_tree(self):
        basenames = {os.path.basename(path) for path in tracked_files()}
        for name in quoted(self.text):
            if "/" not in name and SOURCE.match(name):
                with self.subTest(file=name):
                    pattern = re.compile("^" + re.escape(name).replace(r"\*", ".*") + "$")
                    self.assertTrue(any(pattern.match(b) for b in basenames), f"no file {name}")

    def test_every_name_said_to_be_in_a_file_is_there(self):
        for name, path in re.findall(r"`([\w:]+)` in `([\w/.]+)`", self.text):
            if not path.startswith(FOLDERS):
                continue
            with self.subTest(name=name, path=path):
                with open(os.path.join(ROOT, path), encoding="utf-8") as source:
                    self.assertTrue(name.split("::")[-1] in source.read(), f"{name} is not in {path}")


if __name__ == "__main__":
    unittest.main()

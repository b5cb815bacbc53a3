#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The developers' tour stays true: every file and folder docs/architecture.md names is
there, every name it says is in a file (`kLockDirectory` in `src/.../uucp_lock.cpp`) is in
that file, and each row of "Where a change belongs" sends the reader to files that hold
the constants and functions it names.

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

    def test_where_a_change_belongs_names_files_that_hold_its_names(self):
        section = self.text.split("## Where a change belongs", 1)[1].split("\n## ", 1)[0]
        rows = [line.split("|")[1:3] for line in section.splitlines() if line.startswith("| ")]
        basenames = {}
        for path in tracked_files():
            basenames.setdefault(os.path.basename(path), []).append(path)
        self.assertGreater(len(rows), 5, "the table is there")
        for change, where in rows[1:]:  # the first row is the heading
            # A row is clauses apart by ';', each with its names and the files that hold them.
            for clause in where.split(";"):
                quoted_ = quoted(clause)
                files = [q for q in quoted_ if "/" in q or SOURCE.match(q)]
                names = [q for q in quoted_ if q not in files]
                with self.subTest(change=change.strip(), clause=clause.strip()):
                    if names:
                        self.assertTrue(files, "names without a file that holds them")
                    texts = []
                    for name in files:
                        paths = [name] if "/" in name else basenames.get(name, [])
                        self.assertEqual(len(paths), 1, f"{name}: no one file")
                        with open(os.path.join(ROOT, paths[0]), encoding="utf-8") as source:
                            texts.append(source.read())
                    for name in names:
                        word = name.split("::")[-1]
                        self.assertTrue(any(word in text for text in texts), f"{name} is in none of {files}")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's lists of Debian packages are the ones scripts/install-deps installs: what
scripts/package installs, what scripts/run installs, and the whole list for the tests; and
every package the README has a user install by hand is one the project uses.

Usage: readme_packages_test.py <the source tree>"""

import os
import re
import sys
import unittest

ROOT = sys.argv.pop(1)


def install_deps_lists():
    """The script's lists by name (program, package, tests), comments left out."""
    with open(os.path.join(ROOT, "scripts", "install-deps"), encoding="utf-8") as script:
        text = script.read()
    lists = {}
    for name, body in re.findall(r"^(\w+)=\(\n(.*?)^\)", text, re.MULTILINE | re.DOTALL):
        lists[name] = [word for line in body.splitlines() for word in line.split("#")[0].split()]
    return lists


def named(text):
    """The names in backquotes, leaving out those in parentheses (`x11-xserver-utils`
    (`xset`, `xmodmap`): the commands a package brings)."""
    return re.findall(r"`([^`\n]+)`", re.sub(r"\([^()]*\)", "", text))


class ReadmePackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
            cls.readme = readme.read()
        cls.lists = install_deps_lists()

    def sentence(self, start):
        """The parenthesis that follows `start` in the README."""
        at = self.readme.find(start)
        self.assertNotEqual(at, -1, f"the README says {start!r}")
        return re.search(r"\(([^()]*)\)", self.readme[at:]).group(1)

    def test_the_script_has_its_three_lists(self):
        self.assertEqual(set(self.lists), {"program", "package", "tests"})
        for name, packages in self.lists.items():
            self.assertTrue(packages, name)

    def test_each_list_in_the_readme_is_the_scripts(self):
        program, package, tests = self.lists["program"], self.lists["package"], self.lists["tests"]
        at = self.readme.find("They are:\n")
        self.assertNotEqual(at, -1, "the README lists what the tests install")
        bullets = re.match(r"(?:[-\s] .*\n)+", self.readme[at + len("They are:\n"):]).group(0)
        cases = {
            "scripts/package installs": (self.sentence("`scripts/package` installs what it needs"),
                                         program + package),
            "scripts/run installs": (self.sentence("`scripts/run` installs only what the program needs"),
                                     program),
            "scripts/test installs": (bullets, program + package + tests),
        }
        for case, (text, expected) in cases.items():
            with self.subTest(case):
                self.assertEqual(sorted(named(text)), sorted(expected))

    def test_what_a_user_installs_by_hand_is_a_package_the_project_uses(self):
        known = {p for packages in self.lists.values() for p in packages}
        commands = re.findall(r"apt install ([^`\n#]+)", self.readme)
        self.assertTrue(commands)
        for command in commands:
            for package in command.split():
                if not package.endswith(".deb"):
                    with self.subTest(command=command.strip()):
                        self.assertIn(package, known)


if __name__ == "__main__":
    unittest.main()

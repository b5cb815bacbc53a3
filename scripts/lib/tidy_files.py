#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs clang-tidy 19 on files of a compilation database, a file a processor at a time, and
keeps in the build tree which checks passed: a file whose check would be the one that last
passed is not checked again (unless --all). A check is known by the file's compile command,
.clang-tidy, clang-tidy's version, and the contents of the file and of every header it read
as it compiled (as the build tree's ninja recorded them). Any finding fails the run.
  tidy_files.py TREE COMPILE_COMMANDS [--all] REGEX...   the files whose paths match"""
import hashlib
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

tree, database, *rest = sys.argv[1:]
check_all = "--all" in rest
patterns = [re.compile(p) for p in rest if p != "--all"]
state_file = os.path.join(tree, "tidy-passed.json")
commands = [c for c in json.load(open(database)) if any(p.search(c["file"]) for p in patterns)]


def inputs_of_each_object():
    """Each object's inputs, from `ninja -t deps`: "object: #deps N, ..." then a path a line."""
    deps, current = {}, None
    listing = subprocess.run(["ninja", "-C", tree, "-t", "deps"], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        if line and not line[0].isspace():
            current = deps.setdefault(line.split(":")[0], [])
        elif line.strip() and current is not None:
            current.append(line.strip())
    return deps


hashes = {}  # each file's hash, read once


def content(path):
    if path not in hashes:
        try:
            with open(path, "rb") as file:
                hashes[path] = hashlib.sha256(file.read()).hexdigest()
        except OSError:
            hashes[path] = "missing"
    return hashes[path]


version = subprocess.run(["clang-tidy-19", "--version"], capture_output=True, text=True, check=True).stdout
checks = hashlib.sha256((version + open(".clang-tidy").read()).encode()).hexdigest()
deps = inputs_of_each_object()
keys = {}
for command in commands:
    headers = deps.get(re.search(r" -o (\S+)", command["command"]).group(1))
    if not headers:
        keys[command["file"]] = None  # not compiled in this tree: what it reads is not known
        continue
    digest = hashlib.sha256((checks + command["command"]).encode())
    for path in [os.path.join(command["directory"], command["file"]), *sorted(os.path.join(tree, p) for p in headers)]:
        digest.update(f"{path} {content(path)}\n".encode())
    keys[command["file"]] = digest.hexdigest()

# The last few checks of each file that passed: going back to an earlier state of the
# sources (another branch) finds its checks there too.
KEPT = 8
try:
    passed = json.load(open(state_file))
except (OSError, ValueError):
    passed = {}
files = [f for f in keys if check_all or keys[f] is None or keys[f] not in passed.get(f, [])]
if len(files) < len(keys):
    print(f"clang-tidy: {len(keys) - len(files)} of {len(keys)} files as they were at their last clean check")
print(f"clang-tidy on {len(files)} files")


def check(file):
    result = subprocess.run(["clang-tidy-19", "-p", os.path.dirname(database), "-quiet", "--warnings-as-errors=*", file],
                            capture_output=True, text=True)
    # Not shown: how many warnings of Qt's headers the run left out.
    said = "".join(line for line in (result.stdout + result.stderr).splitlines(keepends=True)
                   if not re.fullmatch(r"(\d+ warnings? generated\.)?\n?", line))
    return file, result.returncode == 0, said


failed = []
with ThreadPoolExecutor(os.cpu_count()) as pool:
    for file, clean, said in pool.map(check, files):
        if said:
            print(f"-- {file}\n{said}", end="", flush=True)
        if clean and keys[file]:
            passed[file] = [keys[file]] + [k for k in passed.get(file, []) if k != keys[file]][:KEPT - 1]
        else:
            failed.append(file)
with open(state_file, "w") as out:
    json.dump(passed, out, indent=1)
if failed:
    print("clang-tidy found something in: " + ", ".join(failed))
    sys.exit(1)

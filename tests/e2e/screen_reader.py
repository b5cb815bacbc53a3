# SPDX-License-Identifier: MIT
"""Orca, the desktop's screen reader, run as a user runs it, and what it speaks read from
its debug log: every "SPEECH OUTPUT: '...'" line is written there whether or not a speech
server runs. Needs the environment run_desktop sets up.

Two settings differ from a fresh install: Orca uses no speech server, so that speech goes
to the log alone (here, with no sound, the speech server's first words stopped Orca from
taking any more events), and Orca says an item's position in its list ("2 of 4"), as its
preferences let a user choose, so that the position the window gives is heard. Speech
itself stays on: Orca 48 says nothing of an announcement with speech turned off."""

import json
import os
import re
import subprocess
import sys
import time

import pyatspi

# Orca writes its debug log through a buffer of some kilobytes: the test reads each line as
# it is written, so the log is opened line-buffered.
LAUNCH = """
import builtins, runpy, sys
log = sys.argv[-1]
real_open = builtins.open
def open_log_by_lines(file, mode="r", *args, **kwargs):
    if file == log:
        return real_open(file, mode, 1, *args, **kwargs)
    return real_open(file, mode, *args, **kwargs)
builtins.open = open_log_by_lines
sys.argv[0] = "orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""

# "12:00:00.000000 - SPEECH OUTPUT: 'On: x.'{'established': False}": the voice follows.
SPOKEN = re.compile(r"^[\d:.]+ - SPEECH OUTPUT: '(.*?)' ?(\{.*\})?$")
# Orca heads each event it presents in its log, and ends it with a line of "^^^^^": Orca 43
# "vvvvv PROCESS OBJECT EVENT object:state-changed:showing vvvvv", Orca 48 "vvvvv START
# PRIORITY-4 OBJECT EVENT OBJECT:ANNOUNCEMENT (queue size: 1) vvvvv".
EVENT = re.compile(r"^vvvvv (?:.* )?OBJECT EVENT (\S+)")
# What Orca speaks unasked comes of these: a notification shown (how the window announces
# news before Qt 6.8) and an announcement (from Qt 6.8).
NEWS_EVENTS = ("object:state-changed:showing", "object:announcement")


def announced(text):
    """What Orca speaks of news the window announces (a text or a pattern), a phrase of its
    own: Orca 43 names the notification Qt 6.4 shows ("notification Online."), Orca 48
    speaks Qt 6.8's announcement alone ("Online")."""
    pattern = text.pattern if isinstance(text, re.Pattern) else re.escape(text)
    return re.compile(rf"(?:notification )?{pattern}\.?")


def normal(text):
    """An utterance as Orca's versions agree on it: Orca 43 ends a key's name with a blank
    and a phrase with a full stop, Orca 48 neither."""
    return " ".join(text.split()).removesuffix(".")


def says(said, wanted):
    """Whether an utterance says what was wanted (a text or a pattern): the same, or as
    a phrase of it, where Orca 48 speaks two phrases as one ("Conversation List with 3
    items" for "Conversation." and "List with 3 items.")."""
    if isinstance(wanted, re.Pattern):
        return wanted.fullmatch(said) is not None or wanted.fullmatch(normal(said)) is not None
    said, wanted = normal(said), normal(wanted)
    return said == wanted or f" {said} ".find(f" {wanted} ") != -1


class ScreenReader:
    def __init__(self, folder):
        self.log = os.path.join(folder, "orca-debug.out")
        if os.path.exists(self.log):
            os.unlink(self.log)  # an earlier run's
        prefs = os.path.join(folder, "orca")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "user-settings.conf"), "w", encoding="utf-8") as settings:
            json.dump({"general": {"firstStart": False, "enablePositionSpeaking": True,
                                   "speechServerFactory": ""},
                       "pronunciations": {}, "keybindings": {},
                       "profiles": {"default": {"profile": ["Default", "default"]}}}, settings)
        pyatspi.Registry.getDesktop(0)  # the registry runs before Orca looks for it
        self.process = subprocess.Popen(
            [sys.executable, "-c", LAUNCH, "--replace", "-u", prefs, "-d", "braille",
             "--debug-file", self.log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.read = 0
        self.event = None  # the event Orca presents as its log is read
        self.news = []  # every utterance spoken of news, in order
        end = time.monotonic() + 60  # a loaded machine starts it slowly
        while not self.started():
            if time.monotonic() > end or self.process.poll() is not None:
                raise AssertionError(f"Orca did not start (exit status {self.process.poll()}); the end of its log:\n"
                                     + self.log_tail())
            time.sleep(0.1)

    def log_tail(self, lines=30):
        if not os.path.exists(self.log):
            return "(no log)"
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return "\n".join(log.read().split("\n")[-lines:])

    def started(self):
        """Whether Orca listens to the applications' events (Orca 43 says it starts its
        registry, Orca 48 its AT-SPI event loop)."""
        if not os.path.exists(self.log):
            return False
        with open(self.log, encoding="utf-8", errors="replace") as log:
            text = log.read()
        return "ORCA: Starting registry" in text or "ORCA: Starting Atspi main event loop" in text

    def spoken(self):
        """What Orca spoke since the last call, utterance by utterance."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="replace") as log:
            lines = log.read().split("\n")
        said = [line for line in lines[self.read:-1]]  # the last may be half-written
        self.read += len(said)
        utterances = []
        for line in said:
            if line.startswith("vvvvv "):
                event = EVENT.match(line)
                self.event = event.group(1).lower() if event else None
            elif line.startswith("^^^^^ "):
                self.event = None
            match = SPOKEN.match(line)
            if match:
                utterances.append(match.group(1))
                if self.event in NEWS_EVENTS:
                    self.news.append(match.group(1))
        return utterances

    def wait_for(self, utterance, timeout=20.0):
        """Everything spoken up to and with the utterance (a text or a pattern); fails
        with what was spoken when it is not."""
        heard = []
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            heard += self.spoken()
            for i, said in enumerate(heard):
                if says(said, utterance):
                    return heard[:i + 1]
            time.sleep(0.05)
        raise AssertionError(f"Orca did not speak {utterance!r}; it spoke {heard!r}")

    def quiet_for(self, seconds):
        """What was spoken within the time."""
        time.sleep(seconds)
        return self.spoken()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

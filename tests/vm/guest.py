# SPDX-License-Identifier: MIT
"""A virtual machine with two real serial drivers, for the station under test.

QEMU, in software emulation, boots Debian's kernel with an initramfs built here (busybox,
the kernel's USB serial modules, the station program and guest_init.sh). The kernel, its
modules and busybox are unpacked from Debian's packages into a folder of the build tree
(fetch_guest_packages), not installed: this machine's own kernel and boot are left alone.
The guest has a 16550A UART at /dev/ttyS1 and an FTDI USB adapter at /dev/ttyUSB0. The
other end of each is a pseudo-terminal made here (the Line objects), so this side is the
other station. It also has a CDC-ACM board of its own, a USB gadget on a dummy host
controller: cdc_acm's /dev/ttyACM0, whose other end is the board's side /dev/ttyGS0 in
the guest (the Board object). QEMU gives such a terminal the line settings the guest programs into the
UART's divisor or the adapter, so the rate the driver set can be read on this side too.
The guest's console (its own ttyS0, on QEMU's standard input and output) carries the
commands of guest_init.sh; QEMU's machine protocol (QMP) unplugs and plugs the adapter.
"""

import fcntl
import json
import os
import pty
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import termios
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
# How long the guest's console may stay silent, in seconds, while the guest boots: the
# kernel and the init say something every few seconds, however slow the machine (a boot
# takes about 8 s on an idle 2-core machine, several times that under load). The boot may
# take at most BOOT_CEILING in all.
BOOT_QUIET = 60
BOOT_CEILING = 600
COMMAND_TIMEOUT = 30

# The USB modules, in load order (each after what it depends on), with their parameters:
# the FTDI adapter on QEMU's USB controller, and a CDC-ACM board made by the guest itself:
# a gadget on the dummy host controller, whose host side is cdc_acm's /dev/ttyACM0 and
# whose board side is /dev/ttyGS0. The controller is full-speed, as most boards are
# (Leonardo, Pico, ESP32-S2/S3, STM32): 64-byte packets, so cdc_acm's 16 write buffers
# hold 1,280 bytes each.
USB_MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio",
               "udc-core", "configfs", "libcomposite", "u_serial", "usb_f_acm",
               "dummy_hcd is_high_speed=0", "cdc-acm"]


class GuestError(RuntimeError):
    pass


def guest_packages(folder):
    """The kernel image, its modules' folder and busybox, unpacked from Debian's packages
    in the folder; fetched first if they are not there yet."""
    if subprocess.run([HERE / "fetch_guest_packages", folder]).returncode != 0:
        raise GuestError(f"the guest's kernel and busybox could not be fetched into {folder}")
    root = Path(folder, "root")
    images = list(root.glob("boot/vmlinuz-*"))
    version = images[0].name[len("vmlinuz-"):] if len(images) == 1 else None
    modules, busybox = unpacked(root, f"lib/modules/{version}"), unpacked(root, "bin/busybox")
    if not version or not modules or not busybox:
        raise GuestError(f"no single kernel image with its modules or no busybox in {root} "
                         f"(remove {folder} to fetch them anew)")
    return images[0], modules, busybox


def unpacked(root, path):
    """The path in the unpacked packages: under root/, or under root/usr/ where Debian 13
    puts what Debian 12 put in /bin and /lib."""
    found = [place for place in (root / path, root / "usr" / path) if place.exists()]
    return found[0] if len(found) == 1 else None


def module_files(modules, names):
    """The module files of the names, in the order given (a name's parameters after it are
    left out)."""
    names = [name.split()[0] for name in names]
    files = {path.name.split(".ko")[0].replace("_", "-"): path for path in modules.rglob("*.ko*")}
    missing = [name for name in names if name.replace("_", "-") not in files]
    if missing:
        raise GuestError(f"{modules} has no module {', '.join(missing)}")
    return [files[name.replace("_", "-")] for name in names]


def build_initramfs(programs, busybox, modules, directory):
    """An uncompressed newc archive of the guest's files; gives its path."""
    root = Path(directory, "root")
    for sub in ("bin", "dev", "etc", "proc", "sys", "run", "tmp", "lib/modules"):
        (root / sub).mkdir(parents=True, exist_ok=True)
    shutil.copy(busybox, root / "bin/busybox")
    for program in programs:
        shutil.copy(program, root / "bin" / Path(program).name)
    shutil.copy(HERE / "guest_init.sh", root / "init")
    (root / "init").chmod(0o755)
    loaded = []
    for module, spec in zip(module_files(modules, USB_MODULES), USB_MODULES):
        shutil.copy(module, root / "lib/modules" / module.name)
        loaded.append(" ".join([f"/lib/modules/{module.name}"] + spec.split()[1:]))
    (root / "etc/modules").write_text("\n".join(loaded) + "\n")

    archive = Path(directory, "initramfs.cpio")
    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(archive, "wb") as out:
        subprocess.run([busybox, "cpio", "-o", "-H", "newc"], cwd=root, input=names,
                       stdout=out, stderr=subprocess.DEVNULL, check=True)
    return archive


class Line:
    """This side of one of the guest's serial ports: a pseudo-terminal whose other side
    QEMU drives as the port's wire."""

    def __init__(self):
        self.fd, self._qemu_side = pty.openpty()
        self.path = os.ttyname(self._qemu_side)

    def send(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.fd], [], 5)
            view = view[os.write(self.fd, view):]

    def receive(self, count, timeout=10.0):
        """What the guest sent, once `count` bytes came or the time ran out."""
        data = b""
        end = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < end:
            if select.select([self.fd], [], [], 0.05)[0]:
                data += os.read(self.fd, 65536)
        return data

    def receive_for(self, seconds):
        """Everything the guest sends within the time."""
        return self.receive(1 << 30, seconds)

    def unread(self):
        """How many bytes sent QEMU has not read from its pseudo-terminal yet."""
        return struct.unpack("i", fcntl.ioctl(self._qemu_side, termios.FIONREAD, b"\0" * 4))[0]

    def rate(self):
        """The bit rate the guest's driver programmed into the port (the UART's divisor,
        the adapter's request), as QEMU passed it on. (The frame does not show here: a
        pseudo-terminal keeps 8 bits and no parity.)"""
        speed = termios.tcgetattr(self._qemu_side)[5]
        rates = {getattr(termios, n): int(n[1:]) for n in dir(termios) if re.fullmatch(r"B\d+", n)}
        return rates.get(speed)

    def close(self):
        os.close(self.fd)
        os.close(self._qemu_side)


class Board:
    """The board's side of the guest's CDC-ACM gadget (/dev/ttyGS0), as the other station:
    its firmware's reader (the guest's program `board`) appends what it reads to a file,
    and what it sends is written to its side of the line. The line has no bit rate: bytes
    move as the board reads."""

    device = "/dev/ttyGS0"
    file = "/run/board.bytes"

    def __init__(self, guest):
        self._guest = guest
        self._given = 0  # bytes of the file that receive gave already

    def start(self):
        """The firmware starts, and reads all along as fast as bytes come."""
        self._guest.run(f"rm -f /run/board.pace && : > {self.file} && "
                        f"(board {self.device} {self.file} /run/board.pace & echo $! > /run/board.pid)")

    def read_at(self, step=65536, pause_ms=0):
        """From now on the firmware reads `step` bytes at a time, then pauses; what it read
        before is forgotten."""
        self._guest.run(f"echo {step} {pause_ms} > /run/board.pace && : > {self.file}")
        self._given = 0

    def forget_what_came(self):
        """Once the firmware has read all that came (nothing more for half a second), it
        forgets it."""
        count = -1
        while count != (count := self.count()):
            time.sleep(0.5)
        self.read_at()

    def pause(self):
        """The firmware stops reading (it keeps the line open)."""
        self._guest.run("kill -STOP $(cat /run/board.pid)")

    def resume(self):
        self._guest.run("kill -CONT $(cat /run/board.pid)")

    def count(self):
        """How many bytes the firmware has read since it started reading."""
        return int(self._guest.output(f"wc -c < {self.file}"))

    def digest(self):
        return self._guest.output(f"md5sum < {self.file}").split()[0]

    def send(self, data):
        # In parts: a console line of many KB may lose characters on the way in.
        for start in range(0, len(data), 1024):
            self._guest.run(f"echo {data[start:start + 1024].hex()} | xxd -r -p > {self.device}")

    def receive(self, count, timeout=10.0):
        """What the firmware read since the last receive, once `count` bytes came or the
        time ran out."""
        end = time.monotonic() + timeout
        while self.count() < self._given + count and time.monotonic() < end:
            time.sleep(0.1)
        data = bytes.fromhex(self._guest.output(f"tail -c +{self._given + 1} {self.file} | xxd -p | tr -d '\\n'"))
        self._given += len(data)
        return data

    def receive_for(self, seconds):
        time.sleep(seconds)
        return self.receive(0, 0)

    def rate(self):
        """A CDC-ACM line has no bit rate of its own to read here."""
        return None


class Guest:
    def __init__(self, programs, packages):
        self.programs = programs  # the guest's own programs: the station, the board's side
        self.packages = packages  # the folder of the guest's unpacked packages
        self.kernel = None  # the image booted
        self.uart = Line()
        self.adapter = Line()
        self.board = Board(self)
        self._adapter = None  # the QEMU id of the adapter plugged in
        self._adapters_made = 0
        self._directory = tempfile.mkdtemp(prefix="fiwo-vm-")
        self._console = b""
        self._qmp_socket = None
        self.qemu = None
        self.boot_seconds = None

    def boot(self):
        self.kernel, modules, busybox = guest_packages(self.packages)
        initramfs = build_initramfs(self.programs, busybox, modules, self._directory)
        qmp_path = os.path.join(self._directory, "qmp")
        started = time.monotonic()
        self.qemu = subprocess.Popen(
            ["qemu-system-x86_64", "-m", "256", "-display", "none", "-no-reboot",
             "-bios", "/usr/share/qemu/qboot.rom",  # a firmware that boots in a fraction of SeaBIOS's time
             "-kernel", str(self.kernel), "-initrd", str(initramfs),
             # The kernel's messages stay on: a guest that does not boot shows why.
             "-append", "console=ttyS0 panic=-1",
             "-serial", "stdio",
             "-chardev", f"serial,id=uart,path={self.uart.path}", "-serial", "chardev:uart",
             "-chardev", f"serial,id=usb,path={self.adapter.path}",
             "-device", "qemu-xhci", "-device", "usb-serial,id=adapter0,chardev=usb",
             "-qmp", f"unix:{qmp_path},server=on,wait=off", "-monitor", "none"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._adapter = "adapter0"
        self._read_until(b"guest ready\r\n", BOOT_QUIET, "the guest did not boot", BOOT_CEILING)
        self.boot_seconds = time.monotonic() - started
        self._connect_qmp(qmp_path)
        self.run("wait_for port_ready /dev/ttyS1 && wait_for port_ready /dev/ttyUSB0 && "
                 "wait_for port_ready /dev/ttyACM0")
        return self

    def run(self, command, timeout=COMMAND_TIMEOUT):
        """Runs a shell command in the guest; gives its output lines. A command that
        fails raises, with its output."""
        typed = command.encode()
        for _ in range(3):  # a line garbled on the console is typed again (guest_init.sh)
            try:
                self.qemu.stdin.write(b"%d %s\n" % (len(typed), typed))
                self.qemu.stdin.flush()
            except BrokenPipeError:
                self._fail(f"the guest is gone (QEMU ended with status {self.qemu.wait()})")
            text, status = self._read_until_match(rb"=== (?:done (\d+)|garbled)\r\n", timeout,
                                                  f"the guest did not finish: {command}")
            if status is not None:
                break
        else:
            self._fail(f"the console garbled the command three times: {command}")
        lines = [line for line in text.decode(errors="replace").replace("\r", "").split("\n") if line]
        if status != 0:
            raise GuestError(f"{command} ended with {status}: " + "\n".join(lines))
        return lines

    def output(self, command):
        """The command's output as one text."""
        return "\n".join(self.run(command))

    # Stations: a station answers each command with one line; what it wrote on standard
    # error meanwhile comes back apart.
    def start(self, name, device, user="root"):
        answer, errors = self._answer(self.run(f"start {name} {device} {user}"))
        if answer != "ready":
            raise GuestError(f"station {name} did not start: {answer} {errors}")

    def tell(self, name, command, timeout=10):
        """The station's answer and its standard-error lines; "no answer" when it gave
        none within the timeout (seconds)."""
        return self._answer(self.run(f"tell {name} '{command}' {timeout}", timeout + COMMAND_TIMEOUT))

    def pid(self, name):
        return int(self.output(f"cat /run/{name}.pid"))

    def stop(self, name):
        self.run(f"stop {name}")

    @staticmethod
    def _answer(lines):
        errors = [line[len("stderr: "):] for line in lines if line.startswith("stderr: ")]
        answers = [line for line in lines if not line.startswith("stderr: ")]
        return (answers[0] if answers else ""), errors

    # The USB adapter: each one plugged in is a new device, as a real one would be.
    def adapter_plugged(self):
        return self._adapter is not None

    def unplug_adapter(self):
        self._qmp_execute("device_del", id=self._adapter)
        self._qmp_wait_event("DEVICE_DELETED", self._adapter)
        self._adapter = None

    def plug_adapter(self):
        self._adapters_made += 1
        name = f"adapter{self._adapters_made}"
        self._qmp_execute("device_add", driver="usb-serial", id=name, chardev="usb")
        self._adapter = name

    # The CDC-ACM board: unplugged, or reset by its firmware, and attached again.
    def unplug_board(self):
        self.run("unplug_board")

    def plug_board(self):
        self.run("plug_board")

    def close(self):
        if self.qemu and self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()
        if self._qmp_socket:
            self._qmp_socket.close()
        self.uart.close()
        self.adapter.close()
        shutil.rmtree(self._directory, ignore_errors=True)

    # The console.
    def _read_until(self, marker, quiet, failure, ceiling=None):
        self._read_until_match(re.escape(marker), quiet, failure, ceiling)

    def _read_until_match(self, pattern, quiet, failure, ceiling=None):
        """Reads the console until the pattern comes: it fails once the console was silent
        for `quiet` seconds, or after `ceiling` seconds in all."""
        started = time.monotonic()
        last_heard = started
        while not (found := re.search(pattern, self._console)):
            now = time.monotonic()
            if now - last_heard >= quiet:
                self._fail(f"{failure}: the console was silent for {quiet} s")
            if ceiling is not None and now - started >= ceiling:
                self._fail(f"{failure} within {ceiling} s")
            if select.select([self.qemu.stdout], [], [], 0.5)[0]:
                data = os.read(self.qemu.stdout.fileno(), 65536)
                if not data:
                    self._fail(f"{failure}: QEMU ended with status {self.qemu.wait()}")
                self._console += data
                last_heard = time.monotonic()
        before = self._console[:found.start()]
        self._console = self._console[found.end():]
        number = found.group(1) if found.groups() else None
        return before, (int(number) if number is not None else None)

    def _fail(self, reason):
        raise GuestError(f"{reason}; the console said:\n" + self._console[-3000:].decode(errors="replace"))

    # QMP: one JSON object a line each way.
    def _connect_qmp(self, path):
        self._qmp_socket = socket.socket(socket.AF_UNIX)
        self._qmp_socket.settimeout(COMMAND_TIMEOUT)
        self._qmp_socket.connect(path)
        self._qmp_stream = self._qmp_socket.makefile("rw")
        self._qmp_events = []
        self._qmp_read()  # the greeting
        self._qmp_execute("qmp_capabilities")

    def _qmp_read(self):
        try:
            return json.loads(self._qmp_stream.readline())
        except TimeoutError:
            self._fail(f"QEMU did not answer on QMP within {COMMAND_TIMEOUT} s")

    def _qmp_execute(self, command, **arguments):
        self._qmp_stream.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self._qmp_stream.flush()
        while True:
            message = self._qmp_read()
            if "event" in message:
                self._qmp_events.append(message)
            elif "error" in message:
                raise GuestError(f"QMP {command}: {message['error']['desc']}")
            else:
                return message["return"]

    def _qmp_wait_event(self, event, device):
        while True:
            for message in self._qmp_events:
                if message["event"] == event and message.get("data", {}).get("device") == device:
                    self._qmp_events.remove(message)
                    return
            self._qmp_events.append(self._qmp_read())

#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The guest's first process. It sets up a small Linux around two real serial drivers, a
# 16550A UART (/dev/ttyS1) and an FTDI USB adapter (/dev/ttyUSB0), then runs the commands
# the host types on the console, one a line, each followed by a line "=== done <status>".
# A line is the command's length in bytes, a space and the command: a line that lost
# characters on the way (seen with Linux 6.12 while USB devices come and go) is not run
# but answered "=== garbled", and the host types it again.

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
dmesg -n 1    # the kernel's own messages would mix with the answers on the console
# The host reads only the answers, and its lines may be longer than the 4 KB a line of
# a terminal in canonical mode holds.
stty -echo -icanon min 1 time 0

# Two users in the serial users' group, and the nodes of serial ports given to that
# group by mdev, which listens for hot-plug events as udev does on a desktop. (mdev gives
# every node it has no rule for to root alone.)
cat > /etc/passwd <<'EOF'
root:x:0:0:root:/:/bin/sh
ana:x:1000:1000:ana:/:/bin/sh
ben:x:1001:1001:ben:/:/bin/sh
EOF
cat > /etc/group <<'EOF'
root:x:0:
dialout:x:20:ana,ben
ana:x:1000:
ben:x:1001:
EOF
cat > /etc/mdev.conf <<'EOF'
(null|zero|full|random|urandom|tty) root:root 666
ttyS[0-9]*   root:dialout 660
ttyUSB[0-9]* root:dialout 660
ttyACM[0-9]* root:dialout 660
EOF
mdev -d
mdev -s

# UUCP lock files: writable by the serial users, who may take over each other's stale
# locks (no sticky bit).
mkdir -p /run/lock /var
chgrp dialout /run/lock
chmod 775 /run/lock
ln -s /run/lock /var/lock

# One module a line, with its parameters.
while read -r module parameters; do
    insmod "$module" $parameters || echo "cannot load $module"
done < /etc/modules

# A CDC-ACM board of the guest's own, as most boards people plug in are (Arduino, Pico,
# ESP32, STM32): a USB gadget with one ACM function on the dummy host controller. Its host
# side is /dev/ttyACM0 (the cdc_acm driver), its board side /dev/ttyGS0.
mount -t configfs configfs /sys/kernel/config
board=/sys/kernel/config/usb_gadget/board
mkdir "$board" "$board/strings/0x409" "$board/configs/c.1" "$board/functions/acm.GS0"
echo 0x1d6b > "$board/idVendor"
echo 0x0104 > "$board/idProduct"
echo fiwo > "$board/strings/0x409/manufacturer"
echo "test board" > "$board/strings/0x409/product"
ln -s "$board/functions/acm.GS0" "$board/configs/c.1/"

# plug_board, unplug_board: the board attached to the host's USB, or gone (unplugged, or
# reset by its firmware).
plug_board() { echo dummy_udc.0 > "$board/UDC"; }
unplug_board() { echo "" > "$board/UDC"; }
plug_board

# wait_for TEST...: waits up to 10 s until the test holds.
wait_for() {
    tries=100
    until "$@"; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || { echo "still not: $*"; return 1; }
        sleep 0.1
    done
}

# A port's node, there and given to the serial users' group.
port_ready() { [ -c "$1" ] && [ "$(stat -c %G "$1")" = dialout ]; }
gone() { [ ! -e "$1" ]; }

# settings DEVICE: the rate and frame the driver has for the port, e.g. "19200 8N1".
# (stty -a also asks for a window size, which a serial port has not: that complaint goes.)
settings() {
    stty -F "$1" -a 2>/dev/null | tr -s ' ;\n' '\n' | awk '
        NR == 2        { rate = $0 }
        /^cs[5-8]$/    { bits = substr($0, 3) }
        $0 == "parenb" { parity = 1 }
        $0 == "parodd" { odd = 1 }
        $0 == "cstopb" { stop = 2 }
        END { print rate, bits (parity ? (odd ? "O" : "E") : "N") (stop ? stop : 1) }'
}

# start NAME DEVICE [USER]: starts a station named NAME on DEVICE as USER (root by
# default) and shows its first answer. It reads its commands from the FIFO /run/NAME.in
# and answers on /run/NAME.out; both are opened read-write, so neither side ever waits
# in open() nor sees an end of file. Its standard error collects in /run/NAME.err.
start() {
    mkfifo "/run/$1.in" "/run/$1.out"
    : > "/run/$1.err"
    FIWO_COM1="$2" su -p "${3:-root}" -c 'exec /bin/link_station' \
        <>"/run/$1.in" 1<>"/run/$1.out" 2>>"/run/$1.err" &
    echo $! > "/run/$1.pid"
    answer "$1"
}

# tell NAME COMMAND [SECONDS]: gives the station one command and shows its answer.
tell() {
    echo "$2" > "/run/$1.in"
    answer "$1" "${3:-10}"
}

# answer NAME [SECONDS]: the station's next answer line (or "no answer" after SECONDS, 10
# unless told), then what it wrote on standard error meanwhile, each line as
# "stderr: <line>".
answer() {
    read -r -t "${2:-10}" reply <>"/run/$1.out" || reply="no answer"
    echo "$reply"
    sed 's/^/stderr: /' "/run/$1.err"
    : > "/run/$1.err"
}

# stop NAME: kills the station outright (SIGKILL) and forgets it.
stop() {
    [ -f "/run/$1.pid" ] || return 0
    kill -9 "$(cat "/run/$1.pid")" 2>/dev/null
    wait "$(cat "/run/$1.pid")" 2>/dev/null
    rm -f "/run/$1.in" "/run/$1.out" "/run/$1.err" "/run/$1.pid"
}

# The board's side reads raw from its first byte on (its settings outlast each open).
wait_for [ -c /dev/ttyGS0 ] && stty -F /dev/ttyGS0 raw -echo

echo "guest ready"
while IFS= read -r line; do
    command=${line#* }
    if [ "${line%% *}" != "${#command}" ]; then
        echo "=== garbled"
        continue
    fi
    eval "$command"
    echo "=== done $?"
done
poweroff -f

#!/usr/bin/env bash
# The package's postinst and postrm on a system where udevd runs: in a private mount namespace,
# udevd's control socket, a /sys/class/tty with FTDI adapters among other ttys, and a udevadm
# that records how it is called. The rule's change event goes to the ttys of ftdi_sio alone.
# Usage: maintainer_scripts.sh DEBIAN_DIR   (root only: exits 77 for anyone else)
set -euo pipefail
debian=$(realpath "$1")
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, unshare and python3 to lay out /sys and /run in a mount namespace"
  exit 77
fi
if [ -z "${VELMORA_IN_NAMESPACE:-}" ]; then
  # A container or chroot may allow no mount namespace of its own.
  unshare --mount true 2>/dev/null || { echo "SKIP: no private mount namespace here"; exit 77; }
  exec env VELMORA_IN_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

# Over the whole of /sys, which a chroot may not have mounted at all.
mount -t tmpfs velmora-run /run
mount -t tmpfs velmora-sys /sys
mkdir -p /sys/class/tty /run/udev /run/fake-bin
python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("/run/udev/control")'
cat >/run/fake-bin/udevadm <<'SCRIPT'
#!/bin/sh
echo "$*" >>/run/udevadm.log
SCRIPT
chmod +x /run/fake-bin/udevadm
export PATH=/run/fake-bin:$PATH

# tty NAME [DRIVER]: a tty whose device DRIVER drives; without one, a virtual tty.
tty() {
  mkdir "/sys/class/tty/$1"
  [ $# -gt 1 ] || return 0
  mkdir "/sys/class/tty/$1/device"
  ln -s "../../../../../bus/usb-serial/drivers/$2" "/sys/class/tty/$1/device/driver"
}
# expect_calls SCRIPT ARGUMENT EXPECTED: runs the maintainer script and compares udevadm's calls.
expect_calls() {
  rm -f /run/udevadm.log
  touch /run/udevadm.log
  sh "$debian/$1" "$2" || fail "$1 $2 failed"
  [ "$(cat /run/udevadm.log)" = "$3" ] ||
    fail "$1 $2 called udevadm as:"$'\n'"$(cat /run/udevadm.log)"$'\n'"expected:"$'\n'"$3"
}

for name in console ptmx tty tty0 tty1 tty63; do tty "$name"; done
tty ttyS0 port
tty ttyS1 serial8250
tty ttyACM0 cdc_acm
tty ttyUSB2 pl2303
expect_calls postinst configure "control --reload-rules"
echo "postinst: no FTDI adapter, no event"

tty ttyUSB0 ftdi_sio
tty ttyUSB1 ftdi_sio
expect_calls postinst configure "control --reload-rules
trigger --action=change /sys/class/tty/ttyUSB0 /sys/class/tty/ttyUSB1"
echo "postinst: a change event for ttyUSB0 and ttyUSB1 alone"

expect_calls postinst abort-upgrade ""
for argument in remove purge; do
  expect_calls postrm "$argument" "control --reload-rules"
done
expect_calls postrm upgrade ""
echo "postrm: the rules reloaded on remove and purge"

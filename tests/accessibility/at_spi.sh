#!/usr/bin/env bash
# The real program read through AT-SPI, as a screen reader reads it: under a private Xvfb with
# a private session bus and at-spi2-core's accessibility bus, velmora talks to the simulated
# instrument; read_tree.py types ID Enter with xdotool and reads the answer line from the
# screen object and " Read OK" from the status object. A second velmora, on a tty that is not
# there, shows "Open Failed" with the library's reason as the status object's description.
# Usage: at_spi.sh BIN_DIR. Exits 77 (skipped) where X, D-Bus or AT-SPI cannot be started.
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
skip() { echo "skipped: $*"; exit 77; }
for tool in Xvfb xdotool dbus-daemon dbus-send; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$launcher" ] || skip "at-spi2-core is not installed ($launcher)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
source "$here/../../scripts/common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb

# A session bus of our own; the accessibility bus launcher registers on it and starts the
# accessibility bus and its registry.
exec 4<>"$work/session-bus"
dbus-daemon --session --nofork --nopidfile --print-address=4 >"$work/dbus.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/session-bus" || skip "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/session-bus")
unset AT_SPI_BUS_ADDRESS
"$launcher" --launch-immediately >"$work/at-spi.log" 2>&1 &
pids+=($!)
bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1
}
wait_for 10 bus_up || skip "the accessibility bus did not start: $(cat "$work/at-spi.log")"
# Tell applications that assistive technology is listening.
dbus-send --session --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true

link=$work/ttyV0
"$bin/velmora-instrument" --link "$link" --quiet </dev/null >/dev/null &
pids+=($!)
wait_for 10 test -e "$link"

QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 D2XX_PORTS=$link \
  "$bin/velmora" >"$work/velmora.log" 2>&1 &
pids+=($!)
window=$(timeout 10 xdotool search --sync --name '^Korvane Velmora$' | head -n 1) ||
  fail "the velmora window did not appear: $(cat "$work/velmora.log")"

timeout 60 /usr/bin/python3 -B "$here/read_tree.py" velmora "$window" \
  "KORVANE VELMORA-SIM,SN 0001,FW 1.0" || fail "reading through AT-SPI failed (above)"
echo "The answer and the status are readable through AT-SPI"

missing=$work/ttyNotThere
QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 D2XX_PORTS=$missing \
  "$bin/velmora" >"$work/velmora-missing.log" 2>&1 &
missing_pid=$!
pids+=($missing_pid)
timeout 60 /usr/bin/python3 -B "$here/read_tree.py" --reason velmora "$missing_pid" \
  "$missing" ||
  fail "reading the reason through AT-SPI failed (above): $(cat "$work/velmora-missing.log")"
echo "The reason for a failed open is the status line's description through AT-SPI"

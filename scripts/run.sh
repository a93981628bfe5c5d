#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds, and runs the demo: the simulated
# instrument on a pseudo-terminal and velmora connected to it. Type ID and press Enter.
# Without a display the same demo runs under Xvfb, types a short conversation through real X
# key events and writes a screenshot.
#   scripts/run.sh          the demo
#   scripts/run.sh --real   velmora on a real FTDI adapter (device 0), no simulator
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default >/dev/null
bin=$PWD/build/bin

if [ "${1:-}" = "--real" ]; then
  exec "$bin/velmora"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-demo.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

link=$work/ttyV0
"$bin/velmora-instrument" --link "$link" --quiet </dev/null >"$work/instrument.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -e "$link" ] && break; sleep 0.05; done
[ -e "$link" ] || { echo "the simulated instrument did not start" >&2; exit 1; }
export D2XX_PORTS=$link

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Simulated instrument on $link. Type ID and press Enter; QUIT ends the demo."
  "$bin/velmora"
  exit 0
fi

echo "No display found: running the demo under Xvfb."
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$work/display")
export QT_QPA_PLATFORM=xcb

"$bin/velmora" &
pids+=($!)
window=$(xdotool search --sync --name '^Korvane Velmora$' | head -n 1)
xdotool windowfocus --sync "$window"
sleep 0.5
for command in ID 'STATUS?' 'ECHO hello from the demo'; do
  xdotool type --delay 40 "$command"
  xdotool key Return
  sleep 0.6
done
screenshot=$PWD/build/velmora-demo.png
import -window root -crop 460x600+230+110 "$screenshot"
echo "Conversation typed: ID, STATUS?, ECHO hello from the demo"
echo "Screenshot: $screenshot"

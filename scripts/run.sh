#!/usr/bin/env bash
# Sets up a fresh Debian 12 or 13 machine if needed, builds, and runs the demo: the simulated
# instrument on a pseudo-terminal and velmora connected to it. Type ID and press Enter.
# Without a display the same demo runs under Xvfb, types a short conversation through real X
# key events and writes a screenshot.
#   scripts/run.sh          the demo
#   scripts/run.sh --real   velmora on a real FTDI adapter (device 0), no simulator
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only what the demo runs: the program, its D2XX library, the simulated instrument, and
# velmora-ports for when a real adapter cannot be opened; with the build's own progress.
echo "== configuring build/"
cmake --preset default >/dev/null
echo "== building velmora, FTD2XX.DLL, velmora-instrument and velmora-ports"
cmake --build --preset default --target velmora d2xx_tty_ftd2xx velmora-instrument velmora-ports
bin=$PWD/build/bin

if [ "${1:-}" = "--real" ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: velmora on a real adapter needs an X11 or Wayland session." >&2
    exit 1
  fi
  exec "$bin/velmora"
fi

source scripts/common.sh

link=$work/ttyV0
"$bin/velmora-instrument" --link "$link" --quiet </dev/null >"$work/instrument.log" &
pids+=($!)
wait_for 10 test -e "$link"
export D2XX_PORTS=$link

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Simulated instrument on $link. Type ID and press Enter; QUIT ends the demo."
  "$bin/velmora"
  exit 0
fi

echo "No display found: running the demo under Xvfb."
start_xvfb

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

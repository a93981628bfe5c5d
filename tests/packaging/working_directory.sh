#!/usr/bin/env bash
# Each program started from a folder full of broken library files (the Qt libraries it links,
# libstdc++, both D2XX file names) starts normally: it links the system's libraries, loads its
# own D2XX library and sets the line of the simulated instrument. A program whose library
# search path reached into the working directory would fail to start (file too short) or fail
# to bind its D2XX library.
# Usage: working_directory.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/../../scripts/common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

broken=$work/broken
mkdir "$broken"
for file in libQt6Widgets.so.6 libQt6Gui.so.6 libQt6Core.so.6 libstdc++.so.6 \
  FTD2XX.DLL Pellanox.DLL; do
  echo "not a library" >"$broken/$file"
done

for program in velmora velmora-m314; do
  echo "== $program started from $broken"
  link=$work/$program.tty
  "$bin/velmora-instrument" --link "$link" </dev/null >"$work/$program.instrument" 2>&1 &
  pids+=($!)
  wait_for 10 grep -qs '^ready' "$work/$program.instrument"
  (cd "$broken" && exec env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen D2XX_PORTS="$link" \
    "$bin/$program" >"$work/$program.log" 2>&1) &
  app=$!
  pids+=("$app")
  started() {
    kill -0 "$app" 2>/dev/null ||
      { cat "$work/$program.log" >&2; fail "$program ended at start-up"; }
    grep -qs '^line: 9600 baud, 2 stop bits, space parity' "$work/$program.instrument"
  }
  wait_for 20 started
  kill "$app"
  wait "$app" 2>/dev/null || true
  echo "$program set the instrument's line to 9600 baud, 2 stop bits, space parity through its own D2XX library"
done

#!/usr/bin/env bash
# The real program under Xvfb, driven by real X input (xdotool):
#  - clicking QUIT ends it at once with status 0 and without closing the device;
#  - with its D2XX library missing it shows the error dialog, and dismissing the dialog ends
#    it with status 1 and the message on standard error.
# Usage: under_x.sh BIN_DIR TRACE_DIR. Exits 77 (skipped) where Xvfb or xdotool is missing.
set -euo pipefail
bin=$1
trace_dir=$2
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../../scripts/common.sh"
start_xvfb
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== QUIT"
link=$work/tty
"$bin/velmora-instrument" --link "$link" --quiet </dev/null >/dev/null &
pids+=($!)
wait_for 10 test -e "$link"
trace=$work/calls
LD_LIBRARY_PATH=$trace_dir VELMORA_TRACE_D2XX_TARGET=$bin/FTD2XX.DLL VELMORA_TRACE_D2XX_LOG=$trace \
  D2XX_PORTS=$link "$bin/velmora" >"$work/velmora.log" 2>&1 &
app=$!
pids+=("$app")
window=$(xdotool search --sync --name '^Korvane Velmora$' | head -n 1)
wait_for 10 grep -qs FT_GetQueueStatus "$trace"
# The QUIT entry is the first one on the menu bar, at its left end.
xdotool mousemove --window "$window" 12 8 click 1
# A patient bound: the end is quick, but a loaded machine or the sanitizers make it slower.
wait_exit "$app" 20
[ "$status" -eq 0 ] || fail "QUIT ended velmora with status $status"
closes=$(grep -c ' FT_Close ' "$trace")
[ "$closes" -eq 2 ] || fail "expected only the two closes of the start-up open sequences, saw $closes"
echo "QUIT ended velmora with status 0; FT_Close calls: $closes (both at start-up)"

echo "== missing D2XX library"
mkdir "$work/alone"
cp "$bin/velmora" "$work/alone/velmora"  # no FTD2XX.DLL beside this copy
"$work/alone/velmora" >"$work/alone.out" 2>"$work/alone.err" &
app=$!
pids+=("$app")
wait_for 10 grep -qs "Cannot load the D2XX library FTD2XX.DLL" "$work/alone.err"
# The window and the dialog share the caption; wait until both are mapped, then press Return
# in each: the window ignores keys while the modal dialog is up. A key that reaches neither
# (focus not yet taken) is lost, so the presses go on until velmora has ended.
shown() { xdotool search --onlyvisible --name '^Korvane Velmora$'; }
windows_up() { [ "$(shown | wc -l)" -ge 2 ]; }
wait_for 10 windows_up
kill -0 "$app" 2>/dev/null || fail "velmora ended before the dialog was dismissed"
press_return_in_each() {
  for window in $(shown); do
    xdotool windowfocus --sync "$window" key Return 2>/dev/null || true
  done
  ! kill -0 "$app" 2>/dev/null
}
wait_for 20 press_return_in_each || fail "velmora still running after Return in each window"
wait_exit "$app" 20
[ "$status" -eq 1 ] || fail "a missing library ended velmora with status $status"
grep "Cannot load" "$work/alone.err"
echo "dismissing the dialog ended velmora with status 1"

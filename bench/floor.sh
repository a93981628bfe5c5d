#!/usr/bin/env bash
# velmora's CPU beside the floors any Qt program of its kind must pay, measured side by side in
# one run: at the 9600-baud line rate (873 bytes/s) against a program that reads the same line
# every 100 ms and repaints an area of the screen's size from an image rendered in advance, and
# idle against a program with one 100 ms timer that does nothing. Each pair runs at the same
# time, each program on its own simulated instrument, so both see the same machine.
# Usage: bench/floor.sh [build dir] [seconds] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
runs=${3:-3}
bin=$build/bin
floors=$build/bench/floor
here=$(dirname "$0")
source "$here/../scripts/common.sh"
source "$here/process_stats.sh"

echo "building velmora, the simulated instrument and the floor programs"
cmake --build "$build" --target velmora velmora-instrument d2xx_tty_ftd2xx \
  velmora_floor_idle velmora_floor_read_repaint >/dev/null

platform=${DISPLAY:+xcb}
export QT_QPA_PLATFORM=${platform:-offscreen}

# Starts an instrument (rate 0: silent) on the link $2, in this shell so that it is ended with
# the run.
instruments=()
instrument() {
  local args=(--quiet)
  [ "$1" -gt 0 ] && args+=(--rate "$1")
  "$bin/velmora-instrument" --link "$2" "${args[@]}" </dev/null >/dev/null 2>&1 &
  instruments+=($!)
  pids+=($!)
  wait_for 10 test -e "$2"
}

# One run: the four programs side by side; appends "velmora_line floor_line velmora_idle
# floor_idle" to results.
run_once() {
  local line_a=$work/line-a-$1 line_b=$work/line-b-$1 idle_a=$work/idle-a-$1
  instrument 873 "$line_a"
  instrument 873 "$line_b"
  instrument 0 "$idle_a"
  D2XX_PORTS=$line_a "$bin/velmora" >/dev/null 2>&1 &
  local velmora_line=$!
  "$floors/velmora_floor_read_repaint" "$line_b" >/dev/null 2>&1 &
  local floor_line=$!
  D2XX_PORTS=$idle_a "$bin/velmora" >/dev/null 2>&1 &
  local velmora_idle=$!
  "$floors/velmora_floor_idle" >/dev/null 2>&1 &
  local floor_idle=$!
  local measured=("$velmora_line" "$floor_line" "$velmora_idle" "$floor_idle")
  pids+=("${measured[@]}")
  sleep 2  # start-up and the first ticks are not part of the steady state
  local before=() after=() pid i
  for pid in "${measured[@]}"; do before+=("$(cpu_ms "$pid")"); done
  sleep "$seconds"
  for pid in "${measured[@]}"; do after+=("$(cpu_ms "$pid")"); done
  kill "${measured[@]}" "${instruments[@]}"
  wait "${measured[@]}" "${instruments[@]}" 2>/dev/null || true
  instruments=()
  local line=""
  for i in 0 1 2 3; do line+="$((after[i] - before[i])) "; done
  results+=("$line")
}

results=()
for run in $(seq 1 "$runs"); do
  run_once "$run"
  echo "run $run: CPU ms over $seconds s (velmora line rate, floor line rate, velmora idle, floor idle): ${results[-1]}"
done
column_median() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{print $c}' | median; }
velmora_line=$(column_median 1)
floor_line=$(column_median 2)
velmora_idle=$(column_median 3)
floor_idle=$(column_median 4)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
echo "line rate: velmora ${velmora_line} ms, read-and-repaint floor ${floor_line} ms, ratio $(ratio "$velmora_line" "$floor_line") (goal 1.2)"
echo "idle:      velmora ${velmora_idle} ms, idle-timer floor ${floor_idle} ms, ratio $(ratio "$velmora_idle" "$floor_idle") (goal 1.2)"

#!/usr/bin/env bash
# velmora's CPU beside the floors any Qt program of its kind must pay, measured side by side in
# one run, first on Qt's offscreen platform, then under a private Xvfb (X11). Two kinds of floor:
# - the same-window floors (floor/WindowFloor.cpp): velmora's window (size, menu bar, frames,
#   labels, logo, focused box, status line) built by a minimal program whose 100 ms timer makes
#   one read a tick; at line rate it turns what it reads into the lines of a 20-line screen and
#   paints them with QPainter::drawText, idle it only reads;
# - the bare floors: a plain window of velmora's size that reads the line every 100 ms and
#   repaints an area of the screen's size from an image rendered once (line rate), and one with
#   a 100 ms timer that does nothing (idle).
# All six programs run at the same time, each pinned to a core of its own, each that reads on
# its own simulated instrument (873 bytes/s at line rate, silent idle). The cores of a virtual
# machine are not alike (one can cost a tenth more than another for the same program, run after
# run), so the programs move on one core from run to run and none keeps the dearest. CPU from
# schedstat over the steady state; the median of the runs. A program that dies fails the bench.
# Usage: bench/floor.sh [build dir] [seconds] [runs]     (defaults: build 30 5)
# FLOOR_CORES: the first of the eight cores used (default 7): six for the measured programs,
# taken in turn, then one for the instruments and one for Xvfb (kept across runs: -noreset).
# Takes about 2 x runs x (seconds + 3) s: 5.5 minutes with the defaults.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
runs=${3:-5}
first=${FLOOR_CORES:-7}
bin=$build/bin
floors=$build/bench/floor
here=$(dirname "$0")
source "$here/../scripts/common.sh"
source "$here/process_stats.sh"

echo "building velmora, the simulated instrument and the floor programs"
cmake --build "$build" --target velmora velmora-instrument d2xx_tty_ftd2xx \
  velmora_floor_idle velmora_floor_read_repaint velmora_floor_window >/dev/null

helper_core=$((first + 6))
display_core=$((first + 7))
names=("velmora line rate" "same-window floor line rate" "bare floor line rate"
  "velmora idle" "same-window floor idle" "bare floor idle")

# Starts an instrument (rate 0: silent) on the link $2, ended with the run.
instruments=()
instrument() {
  local args=(--quiet)
  [ "$1" -gt 0 ] && args+=(--rate "$1")
  taskset -c "$helper_core" "$bin/velmora-instrument" --link "$2" "${args[@]}" \
    </dev/null >/dev/null 2>&1 &
  instruments+=($!)
  pids+=($!)
  wait_for 10 test -e "$2"
}

# One run on the platform $2: the six programs side by side; appends their CPU ms, in the order
# of names, to results.
run_once() {
  local run=$1 tag=$2-$1 i
  local links=("$work/line-a-$tag" "$work/line-b-$tag" "$work/line-c-$tag" "$work/idle-a-$tag"
    "$work/idle-b-$tag")
  for i in 0 1 2; do instrument 873 "${links[i]}"; done
  for i in 3 4; do instrument 0 "${links[i]}"; done
  local measured=()
  # The program in place p (0 to 5, the order of names) runs on core first + (p + run - 1) mod 6:
  # the first run places them in order, and six runs give every program every core.
  start() {  # start PLACE COMMAND...
    local core=$((first + ($1 + run - 1) % 6))
    shift
    taskset -c "$core" "$@" >/dev/null 2>&1 &
    measured+=($!)
    pids+=($!)
  }
  start 0 env D2XX_PORTS="${links[0]}" "$bin/velmora"
  start 1 "$floors/velmora_floor_window" "${links[1]}"
  start 2 "$floors/velmora_floor_read_repaint" "${links[2]}"
  start 3 env D2XX_PORTS="${links[3]}" "$bin/velmora"
  start 4 "$floors/velmora_floor_window" --idle "${links[4]}"
  start 5 "$floors/velmora_floor_idle"
  sleep 2  # start-up and the first ticks are not part of the steady state
  local before=() after=()
  for i in "${!measured[@]}"; do
    running "${measured[i]}" "${names[i]}"
    before+=("$(cpu_ms "${measured[i]}")")
  done
  sleep "$seconds"
  for i in "${!measured[@]}"; do
    running "${measured[i]}" "${names[i]}"
    after+=("$(cpu_ms "${measured[i]}")")
  done
  kill "${measured[@]}" "${instruments[@]}"
  wait "${measured[@]}" "${instruments[@]}" 2>/dev/null || true
  instruments=()
  local line=""
  for i in "${!measured[@]}"; do line+="$((after[i] - before[i])) "; done
  results+=("$line")
}

column_median() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{print $c}' | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
summaries=()
for platform in offscreen x11; do
  if [ "$platform" = x11 ]; then
    exec 3<>"$work/display"
    taskset -c "$display_core" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
      >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -s "$work/display"
    export DISPLAY=:$(head -n 1 "$work/display") QT_QPA_PLATFORM=xcb
  else
    unset DISPLAY
    export QT_QPA_PLATFORM=offscreen
  fi
  results=()
  for run in $(seq 1 "$runs"); do
    run_once "$run" "$platform"
    echo "$platform run $run: CPU ms over $seconds s (${names[*]/%/,}): ${results[-1]}"
  done
  m=()
  for column in 1 2 3 4 5 6; do m+=("$(column_median "$column")"); done
  summaries+=("$(printf '%-9s line rate: velmora %4s ms; same-window floor %4s ms, ratio %s (goal 1.1); bare floor %4s ms, ratio %s (goal 1.2)' \
    "$platform" "${m[0]}" "${m[1]}" "$(ratio "${m[0]}" "${m[1]}")" "${m[2]}" "$(ratio "${m[0]}" "${m[2]}")")")
  summaries+=("$(printf '%-9s idle:      velmora %4s ms; same-window floor %4s ms, ratio %s (goal 1.1); bare floor %4s ms, ratio %s (goal 1.2)' \
    "$platform" "${m[3]}" "${m[4]}" "$(ratio "${m[3]}" "${m[4]}")" "${m[5]}" "$(ratio "${m[3]}" "${m[5]}")")")
done
echo "medians of $runs runs of $seconds s, each program on a core of its own:"
printf '%s\n' "${summaries[@]}"

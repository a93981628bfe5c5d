#!/usr/bin/env bash
# Whole-process figures for velmora on the simulated instrument: CPU time over a window of
# seconds at the 9600-baud line rate (873 bytes/s) and idle, and resident memory.
# Usage: bench/measure_process.sh [build dir] [seconds] [runs]
# The program runs headless (Qt's offscreen platform) unless DISPLAY is set. A run in which
# velmora dies fails the bench: it has no figure.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
runs=${3:-3}
bin=$build/bin
source "$(dirname "$0")/../scripts/common.sh"
source "$(dirname "$0")/process_stats.sh"

platform=${DISPLAY:+xcb}
platform=${platform:-offscreen}
# One measurement: prints "cpu_ms rss_before_kb rss_after_kb".
measure() {
  local rate=$1
  local link=$work/tty-$RANDOM
  local sim_args=(--link "$link" --quiet)
  [ "$rate" -gt 0 ] && sim_args+=(--rate "$rate")
  "$bin/velmora-instrument" "${sim_args[@]}" </dev/null >/dev/null &
  local sim=$!
  pids+=("$sim")
  wait_for 10 test -e "$link"
  D2XX_PORTS=$link QT_QPA_PLATFORM=$platform "$bin/velmora" >/dev/null 2>&1 &
  local app=$!
  pids+=("$app")
  sleep 2  # start-up and the first ticks are not part of the steady state
  local before rss_before after rss_after
  running "$app" velmora
  before=$(cpu_ms "$app")
  rss_before=$(rss_kb "$app")
  sleep "$seconds"
  running "$app" velmora
  after=$(cpu_ms "$app")
  rss_after=$(rss_kb "$app")
  running "$app" velmora
  kill "$app" "$sim"
  wait "$app" "$sim" 2>/dev/null || true
  echo "$((after - before)) $rss_before $rss_after"
}

for mode in line-rate idle; do
  rate=0
  [ "$mode" = line-rate ] && rate=873
  results=()
  for run in $(seq 1 "$runs"); do
    results+=("$(measure "$rate")")
    echo "$mode run $run: cpu_ms rss_before_kb rss_after_kb = ${results[-1]}"
  done
  cpu=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
  rss=$(printf '%s\n' "${results[@]}" | awk '{print $3}' | median)
  echo "$mode: median CPU ${cpu} ms over ${seconds} s, median RSS ${rss} kB"
done

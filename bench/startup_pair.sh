#!/usr/bin/env bash
# What velmora pays before its window maps, beside a bare Qt window of the same size
# (floor/IdleFloor.cpp) and the same-window floor (floor/WindowFloor.cpp: velmora's window as a
# minimal program builds it, idle), all three started at the same moment: exec to window mapped,
# resident memory and CPU per 100 ms tick once idle on the simulated instrument
# (bench/WindowMapBench.cpp), under a private Xvfb without a window manager, first with no
# session bus, then with a private one.
# Given a second build, its velmora takes turns with the first's in the same run, each beside
# floors of its own, so that two versions are compared side by side, as ratios.
# The three run on three cores of their own, turned round from run to run (MAP_CORES, default
# 9 10 12); the instrument and Xvfb keep core 11. MAP_SECONDS: the CPU's measuring window (4).
# Usage: bench/startup_pair.sh [build dir] [runs] [other build dir]    (defaults: build 10)
# Takes about runs x builds x 2 x (MAP_SECONDS + 1.5) s. The figures of every start are kept in
# the build dir's startup_pair.results.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
other=${3:+$(cd "$3" && pwd)}
read -r -a cores <<<"${MAP_CORES:-9 10 12}"
seconds=${MAP_SECONDS:-4}
helper_core=11
here=$(dirname "$0")
source "$here/../scripts/common.sh"

cmake --build "$build" --target velmora velmora-instrument d2xx_tty_ftd2xx velmora_floor_idle \
  velmora_floor_window velmora_map_bench >/dev/null
[ -z "$other" ] || cmake --build "$other" --target velmora d2xx_tty_ftd2xx >/dev/null
bench=$build/bench/velmora_map_bench
bare=$build/bench/floor/velmora_floor_idle
floor=$build/bench/floor/velmora_floor_window
builds=("$build")
[ -z "$other" ] || builds+=("$other")

start_xvfb
# The display number is written once the server listens; a server that lost its number to
# another starting at the same moment has ended instead.
wait_for 10 xprop -root -len 0 RESOURCE_MANAGER >/dev/null 2>&1 ||
  { cat "$work/xvfb.log" >&2; exit 1; }
taskset -p -c "$helper_core" "${pids[-1]}" >/dev/null
link=$work/tty
taskset -c "$helper_core" "$build/bin/velmora-instrument" --link "$link" --quiet \
  </dev/null >/dev/null 2>&1 &
pids+=($!)
wait_for 10 test -e "$link"

# A private session bus, as a desktop session has; the runs without one see none at all (not
# even in their runtime folder, where the library would look for one).
mkdir -m 0700 "$work/runtime-bus" "$work/runtime-none"
dbus-daemon --session --nofork --address="unix:path=$work/runtime-bus/bus" </dev/null \
  >/dev/null 2>&1 &
pids+=($!)
wait_for 10 test -S "$work/runtime-bus/bus"

# pair MODE BUILD RUN: one velmora of BUILD, one bare window and one same-window floor, started
# at once; prints "MODE BUILD-INDEX RUN", then map ms, resident kB and CPU µs a tick, each for
# velmora, the bare window and the floor.
pair() {
  local mode=$1 index=$2 run=$3
  local environment=(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime-none")
  [ "$mode" = none ] ||
    environment=(env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime-bus/bus"
      XDG_RUNTIME_DIR="$work/runtime-bus")
  "${environment[@]}" D2XX_PORTS="$link" "$bench" 1 "$seconds" \
    "velmora@${cores[run % 3]}=${builds[index]}/bin/velmora" \
    "bare@${cores[(run + 1) % 3]}=$bare" "floor@${cores[(run + 2) % 3]}=$floor,--idle,/dev/null" |
    awk -v head="$mode $index $run" '{map[$1]=$2; rss[$1]=$3; tick[$1]=$4} END {
      print head, map["velmora"], map["bare"], map["floor"], rss["velmora"], rss["bare"],
        rss["floor"], tick["velmora"], tick["bare"], tick["floor"] }'
}

results=$work/results
for run in $(seq 1 "$runs"); do
  for mode in none bus; do
    # The builds take turns, the first of them changing from run to run.
    for step in "${!builds[@]}"; do
      pair "$mode" $(((step + run) % ${#builds[@]})) "$run" >>"$results"
    done
  done
done

cp "$results" "$build/startup_pair.results"

# Per mode and build: medians over the runs, the ratios taken start by start against the floors
# started beside it; then the first build's figures against the second's, run by run.
awk -v builds="${#builds[@]}" '
  function median(list, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j-1] > list[j]; j--) {
      t = list[j]; list[j] = list[j-1]; list[j-1] = t }
    return n % 2 ? list[(n+1)/2] : (list[n/2] + list[n/2+1]) / 2 }
  { key = $1 " " $2; n[key]++; k = n[key]
    f[1, key, k] = $4; f[2, key, k] = $5; f[3, key, k] = $6; f[4, key, k] = $4 / $5
    f[5, key, k] = $4 / $6; f[6, key, k] = $7 / 1024; f[7, key, k] = ($7 - $8) / 1024
    f[8, key, k] = ($7 - $9) / 1024; f[9, key, k] = $10; f[10, key, k] = $10 / $11
    byrun[$1, $2, $3] = $0 }
  END {
    print "                 map ms                   map ratio         RSS MiB   excess over      CPU a tick"
    print "mode build  velmora   bare  floor    to bare  to floor     velmora   bare  floor    velmora µs  to bare"
    for (m = 0; m < 2; m++) for (b = 0; b < builds; b++) {
      mode = m ? "bus" : "none"; key = mode " " b; c = n[key]
      for (i = 1; i <= 10; i++) { for (r = 1; r <= c; r++) list[r] = f[i, key, r]; med[i] = median(list, c) }
      printf "%-4s %-5d %8.1f %6.1f %6.1f %10.2f %9.2f %11.1f %6.1f %6.1f %13.1f %8.2f\n", mode, b,
        med[1], med[2], med[3], med[4], med[5], med[6], med[7], med[8], med[9], med[10] }
    if (builds < 2) exit
    print "the first build against the second, run by run (medians):"
    print "mode  map ratio to bare  RSS excess over bare MiB  velmora CPU a tick"
    for (m = 0; m < 2; m++) {
      mode = m ? "bus" : "none"; c = 0
      for (r = 1; (mode, 0, r) in byrun; r++) {
        split(byrun[mode, 0, r], x); split(byrun[mode, 1, r], y); c++
        q1[c] = (x[4] / x[5]) / (y[4] / y[5]); q2[c] = (x[7] - x[8] - y[7] + y[8]) / 1024
        q3[c] = x[10] / y[10] }
      printf "%-4s %18.3f %+25.2f %19.3f\n", mode, median(q1, c), median(q2, c), median(q3, c) }
  }' "$results"

#!/usr/bin/env bash
# What velmora pays before its window maps, beside a bare Qt window of the same size
# (floor/IdleFloor.cpp) started at the same moment: exec to window mapped, resident memory and
# CPU per 100 ms tick once idle on the simulated instrument (bench/WindowMapBench.cpp), under a
# private Xvfb without a window manager, first with no session bus, then with a private one.
# Given a second build, its velmora takes turns with the first's in the same run, each beside
# its own bare window, so that two versions are compared side by side, as ratios.
# Each pair runs on two cores of its own, swapped from run to run (MAP_CORES, default 9 and
# 10); the instrument and Xvfb keep core 11. MAP_SECONDS: the CPU's measuring window (4).
# Usage: bench/startup_pair.sh [build dir] [runs] [other build dir]    (defaults: build 10)
# Takes about runs x builds x 2 x (MAP_SECONDS + 1.5) s.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
other=${3:+$(cd "$3" && pwd)}
read -r core_a core_b <<<"${MAP_CORES:-9 10}"
seconds=${MAP_SECONDS:-4}
helper_core=11
here=$(dirname "$0")
source "$here/../scripts/common.sh"
source "$here/process_stats.sh"

cmake --build "$build" --target velmora velmora-instrument d2xx_tty_ftd2xx velmora_floor_idle \
  velmora_map_bench >/dev/null
[ -z "$other" ] || cmake --build "$other" --target velmora d2xx_tty_ftd2xx >/dev/null
bench=$build/bench/velmora_map_bench
bare=$build/bench/floor/velmora_floor_idle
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

# pair MODE BUILD RUN: one velmora of BUILD and one bare window, started at once; prints
# "MODE BUILD-INDEX RUN velmora-map bare-map velmora-rss bare-rss velmora-tick bare-tick".
pair() {
  local mode=$1 index=$2 run=$3 first=$core_a second=$core_b
  [ $((run % 2)) -eq 0 ] || { first=$core_b; second=$core_a; }
  local environment=(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime-none")
  [ "$mode" = none ] ||
    environment=(env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime-bus/bus"
      XDG_RUNTIME_DIR="$work/runtime-bus")
  "${environment[@]}" D2XX_PORTS="$link" "$bench" 1 "$seconds" \
    "velmora@$first=${builds[index]}/bin/velmora" "bare@$second=$bare" |
    awk -v head="$mode $index $run" '{map[$1]=$2; rss[$1]=$3; tick[$1]=$4} END {
      print head, map["velmora"], map["bare"], rss["velmora"], rss["bare"], tick["velmora"], tick["bare"] }'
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

# Per mode and build: medians of the ratios to the bare window started beside it, then the
# ratios of the first build's figures to the second's, run by run.
awk -v builds="${#builds[@]}" '
  function median(list, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j-1] > list[j]; j--) {
      t = list[j]; list[j] = list[j-1]; list[j-1] = t }
    return n % 2 ? list[(n+1)/2] : (list[n/2] + list[n/2+1]) / 2 }
  { key = $1 " " $2; n[key]++; k = n[key]
    vmap[key, k] = $4; bmap[key, k] = $5; mr[key, k] = $4 / $5
    rss[key, k] = ($6 - $7) / 1024; vrss[key, k] = $6 / 1024; tr[key, k] = $8 / $9
    byrun[$1, $2, $3] = $0 }
  END {
    print "mode build  velmora-map-ms bare-map-ms map-ratio  velmora-rss-MiB rss-excess-MiB  tick-ratio-to-bare"
    for (m = 0; m < 2; m++) for (b = 0; b < builds; b++) {
      mode = m ? "bus" : "none"; key = mode " " b; c = n[key]
      for (i = 1; i <= c; i++) { a1[i] = vmap[key, i]; a2[i] = bmap[key, i]; a3[i] = mr[key, i]
        a4[i] = vrss[key, i]; a5[i] = rss[key, i]; a6[i] = tr[key, i] }
      printf "%-4s %-5d %14.1f %11.1f %9.2f  %15.1f %14.1f  %18.2f\n", mode, b, median(a1, c),
        median(a2, c), median(a3, c), median(a4, c), median(a5, c), median(a6, c) }
    if (builds < 2) exit
    print "the first build against the second, run by run (medians): map-ratio  rss-excess-MiB  velmora-tick"
    for (m = 0; m < 2; m++) {
      mode = m ? "bus" : "none"; c = 0
      for (r = 1; (mode, 0, r) in byrun; r++) {
        split(byrun[mode, 0, r], x); split(byrun[mode, 1, r], y); c++
        q1[c] = (x[4] / x[5]) / (y[4] / y[5]); q2[c] = (x[6] - x[7] - y[6] + y[7]) / 1024
        q3[c] = x[8] / y[8] }
      printf "%-4s %.3f  %+.1f  %.3f\n", mode, median(q1, c), median(q2, c), median(q3, c) }
  }' "$results"

#!/usr/bin/env bash
# Start-up time of velmora under Xvfb, on the simulated instrument: from launching the program
# to the first status line being printed (the end of the first open sequence, which runs when
# the window is shown), seen through the tracing D2XX library. Also reports resident memory
# once idle.
# Usage: bench/startup.sh [build dir] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-20}
bin=$build/bin
source "$(dirname "$0")/../scripts/common.sh"

start_xvfb
link=$work/tty
"$bin/velmora-instrument" --link "$link" --quiet </dev/null >/dev/null &
pids+=($!)
wait_for 10 test -e "$link"

times=()
for run in $(seq 1 "$runs"); do
  trace=$work/trace-$run
  start=$(date +%s%N)
  LD_LIBRARY_PATH=$build/d2xx-trace VELMORA_TRACE_D2XX_TARGET=$bin/FTD2XX.DLL \
    VELMORA_TRACE_D2XX_LOG=$trace D2XX_PORTS=$link "$bin/velmora" >/dev/null 2>&1 &
  app=$!
  wait_for 20 grep -qs ' FT_SetTimeouts ' "$trace"
  printed=$(awk '$2 == "FT_SetTimeouts" {print $1; exit}' "$trace")
  times+=("$(((printed - start) / 1000000))")
  if [ "$run" -eq "$runs" ]; then
    sleep 3
    echo "resident memory idle: $(awk '/^VmRSS:/ {print $2}' "/proc/$app/status") kB"
  fi
  kill "$app"
  wait "$app" 2>/dev/null || true
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {
  printf "start-up to first status, %d runs: median %d ms, min %d ms, max %d ms\n", NR, a[int((NR + 1) / 2)], a[1], a[NR] }'

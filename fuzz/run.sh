#!/usr/bin/env bash
# Builds the fuzz targets with the `fuzz` preset and runs each for a bounded time, all at
# once, each on a copy of its seed corpus inside the build tree.
#   fuzz/run.sh [seconds per target, default 60] [target ...]
# Exits non-zero when a target crashes, times out or does not start; the inputs that did
# it are left in build-fuzz/fuzz/run/<target>/.
set -euo pipefail

seconds=${1:-60}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [seconds] [target ...]" >&2; exit 2; }
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_screen_entry fuzz_poll_tick fuzz_d2xx_tty fuzz_library_file)

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=$root/build-fuzz/fuzz
pids=()
for target in "${targets[@]}"; do
  work=$bin/run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
  # -timeout turns an operation that blocks into a reported failure.
  (cd "$work" && exec "$bin/$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/" corpus >fuzz.log 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  work=$bin/run/$target
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log")
  if [ "$status" -eq 0 ]; then
    printf '%-20s %12s executions  %8s exec/s\n' "$target" "${runs:-?}" "${rate:-?}"
  else
    failed=1
    printf '%-20s FAILED (exit %d), see %s\n' "$target" "$status" "$work/fuzz.log"
    grep -m1 -E 'invariant broken|ERROR: |runtime error' "$work/fuzz.log" || true
    ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* 2>/dev/null || true
  fi
done
exit $failed

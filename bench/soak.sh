#!/usr/bin/env bash
# Soak and fault runs of the real program under Xvfb, on the simulated instrument, watched
# through the tracing D2XX library (every call with its time):
#   flood:   the instrument sends as fast as the pty takes for FLOOD seconds; reports the tick
#            rhythm (worst gap between queue queries), bytes shown, largest read asked for,
#            resident memory before and after, and a screenshot.
#   unplug:  CYCLES unplug and replug cycles; in each, a command is typed while the line is
#            down. Reports ticks to reconnect, how often each command reached the instrument,
#            and descriptors and memory before and after.
# Usage: bench/soak.sh [build dir] [flood seconds] [cycles]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
flood_seconds=${2:-60}
cycles=${3:-200}
bin=$build/bin
trace_dir=$build/d2xx-trace
source "$(dirname "$0")/../scripts/common.sh"

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" | wc -l; }

start_xvfb

start_terminal() {  # start_terminal LINK LOG: velmora on LINK, traced into LOG; sets app
  LD_LIBRARY_PATH=$trace_dir VELMORA_TRACE_D2XX_TARGET=$bin/FTD2XX.DLL \
    VELMORA_TRACE_D2XX_LOG=$2 D2XX_PORTS=$1 "$bin/velmora" >"$work/velmora.log" 2>&1 &
  app=$!
  pids+=("$app")
  wait_for 10 grep -qs FT_GetQueueStatus "$2"
}

echo "== flood for ${flood_seconds} s"
link=$work/flood-tty
"$bin/velmora-instrument" --link "$link" --flood --quiet </dev/null >"$work/flood-sim.log" &
sim=$!
pids+=("$sim")
wait_for 10 test -e "$link"
start_terminal "$link" "$work/flood.trace"
sleep 2
rss_before=$(rss_kb "$app")
lines_before=$(wc -l <"$work/flood.trace")
sleep "$flood_seconds"
rss_after=$(rss_kb "$app")
import -window root -crop 460x600+230+110 "$build/velmora-flood.png"
kill "$app" "$sim"
wait "$app" "$sim" 2>/dev/null || true
tail -n +"$((lines_before + 1))" "$work/flood.trace" | awk '
  BEGIN { for (i = 0; i < 256; i++) hex[sprintf("%02X", i)] = sprintf("%c", i) }
  $2 == "FT_GetQueueStatus" { if (last) { gap = ($1 - last) / 1e6; if (gap > worst) worst = gap; n++; sum += gap } last = $1 }
  $2 == "FT_Read" { if ($4 > asked) asked = $4; bytes += $5; tail = $6 }
  END {
    printf "ticks %d, mean gap %.1f ms, worst gap %.1f ms\n", n, sum / n, worst
    printf "bytes shown %d (%.0f per tick), largest read asked for %d\n", bytes, bytes / n, asked
    printf "last bytes read: "; for (i = length(tail) - 79; i <= length(tail); i += 2) printf "%s", hex[substr(tail, i, 2)]; print ""
  }' | tr '\r\n' '  ' | sed 's/  */ /g'
echo
echo "RSS before ${rss_before} kB, after ${rss_after} kB, growth $((rss_after - rss_before)) kB"
echo "screenshot: $build/velmora-flood.png"

echo "== ${cycles} unplug and replug cycles"
link=$work/cycle-tty
mkfifo "$work/control"
"$bin/velmora-instrument" --link "$link" <"$work/control" >"$work/cycle-sim.log" &
sim=$!
pids+=("$sim")
exec 4>"$work/control"
wait_for 10 test -e "$link"
trace=$work/cycle.trace
start_terminal "$link" "$trace"
window=$(xdotool search --sync --name '^Korvane Velmora$' | head -n 1)
xdotool windowfocus --sync "$window"
sleep 1
fds_before=$(fds "$app")
rss_before=$(rss_kb "$app")
worst_reconnect=0
failed_opens_seen=0
replugged_times() { [ "$(grep -c '^replugged' "$work/cycle-sim.log")" -ge "$1" ]; }
open_ok_after() { tail -n +"$(($1 + 1))" "$trace" | grep -q ' FT_Open 0 '; }
failed_open_after() { tail -n +"$(($1 + 1))" "$trace" | grep -q ' FT_Open 2 '; }
for cycle in $(seq 1 "$cycles"); do
  mark=$(wc -l <"$trace")
  echo unplug >&4
  wait_for 10 failed_open_after "$mark"
  xdotool type --delay 5 "ECHO C$cycle"
  xdotool key Return
  mark=$(wc -l <"$trace")
  wait_for 10 failed_open_after "$mark"  # a full tick with the command pending and the line down
  mark=$(wc -l <"$trace")
  echo replug >&4
  wait_for 10 replugged_times "$cycle"
  mark_replug=$(wc -l <"$trace")
  wait_for 10 open_ok_after "$mark_replug"
  attempts=$(tail -n +"$((mark_replug + 1))" "$trace" | awk '$2 == "FT_Open" { n++; if ($3 == 0) { print n; exit } }')
  [ "$attempts" -gt "$worst_reconnect" ] && worst_reconnect=$attempts
  wait_for 10 grep -q "rx \"ECHO C$cycle\"" "$work/cycle-sim.log"
  [ $((cycle % 50)) -eq 0 ] && echo "after cycle $cycle: RSS $(rss_kb "$app") kB, $(fds "$app") descriptors"
done
sleep 0.5
fds_after=$(fds "$app")
rss_after=$(rss_kb "$app")
sent_once=0
for cycle in $(seq 1 "$cycles"); do
  [ "$(grep -c "^rx \"ECHO C$cycle\"$" "$work/cycle-sim.log")" -eq 1 ] && sent_once=$((sent_once + 1))
done
echo "reconnected within at most ${worst_reconnect} open attempt(s) after each replug"
echo "commands typed while unplugged and received exactly once: ${sent_once} of ${cycles}"
echo "descriptors before ${fds_before}, after ${fds_after}; RSS before ${rss_before} kB, after ${rss_after} kB"

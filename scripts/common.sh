# Sourced by the scripts that start helper processes: a private work folder, the processes to
# end (by pid) when the script exits, waiting for a condition, and a private Xvfb.

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora.XXXXXX")
pids=()
# Qt wants a runtime folder of the user's own, mode 0700; root and scripts run outside a login
# session often have none, and Qt then warns on every start. A private one lives in $work.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ] || [ ! -O "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi
# The newest first, each waited for before the next, so that a program ends before the display
# or the instrument it uses.
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds; fails after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || { echo "timed out waiting for: $*" >&2; return 1; }
    sleep 0.02
  done
}

# wait_exit PID SECONDS: sets `status` to the child's exit status; fails (status 1, with a line
# on standard error) if it still runs then.
wait_exit() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "FAIL: process $1 still running after $2 s" >&2; return 1; }
    sleep 0.02
  done
  status=0
  wait "$1" || status=$?
}

# start_xvfb [WIDTHxHEIGHT]: starts an Xvfb of our own on a free display, 1024x768 unless told,
# and points DISPLAY and Qt at it.
start_xvfb() {
  exec 3<>"$work/display"
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -s "$work/display"
  export DISPLAY=:$(head -n 1 "$work/display") QT_QPA_PLATFORM=xcb
}

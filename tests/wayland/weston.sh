#!/usr/bin/env bash
# The real program on Wayland: a private headless Weston (pixman renderer, so that its output
# holds pixels), velmora on it natively (Qt's wayland platform, no X) against the simulated
# instrument. The instrument sends the identity line unprompted through its control input
# (there is no X to type with), and Weston's screenshooter takes the output until the window's
# grey form and the red answer show; the last shot is kept as ARTIFACT_DIR/velmora-wayland.png.
# Usage: weston.sh BIN_DIR ARTIFACT_DIR. Exits 77 (skipped) where Weston cannot run here.
set -euo pipefail
bin=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "skipped: $*"; exit 77; }
for tool in weston weston-screenshooter convert; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
source "$here/../../scripts/common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A runtime folder of our own (Wayland wants it private) holding our own socket.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=velmora-test-$$
unset DISPLAY
# Nothing here needs a session bus; without one, Qt's D-Bus use would autolaunch one that
# outlives the test.
export DBUS_SESSION_BUS_ADDRESS=disabled:
cat >"$work/weston.ini" <<'INI'
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff204060
INI
# --debug lets the screenshooter client take the output; only clients of this private socket
# can connect.
weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 \
  --socket="$WAYLAND_DISPLAY" --idle-time=0 --debug --config="$work/weston.ini" \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
pids+=("$weston_pid")
weston_up() {
  test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || { kill -0 "$weston_pid" 2>/dev/null || return 2; return 1; }
}
up=0
wait_for 10 weston_up || up=$?
[ "$up" -eq 0 ] || skip "headless Weston did not start: $(tail -n 5 "$work/weston.log")"

# The instrument reads control lines from a fifo that this script holds open.
mkfifo "$work/control"
link=$work/ttyV0
"$bin/velmora-instrument" --link "$link" --quiet <"$work/control" >"$work/instrument.log" 2>&1 &
pids+=($!)
exec 5>"$work/control"
wait_for 10 test -e "$link"

# DISPLAY is unset and the platform named: the window can only come up on Wayland.
QT_QPA_PLATFORM=wayland D2XX_PORTS=$link "$bin/velmora" >"$work/velmora.log" 2>&1 &
app=$!
pids+=("$app")

shots=$work/shots
mkdir "$shots"
shot=""
# Takes a screenshot of the whole output into $shot.
take_shot() {
  rm -f "$shots"/*.png
  (cd "$shots" && weston-screenshooter >/dev/null 2>&1) || return 1
  shot=$(ls "$shots"/*.png 2>/dev/null | head -n 1)
  [ -n "$shot" ] && cp "$shot" "$work/last.png"
}
# count COLOUR: pixels of exactly that colour (r,g,b) in the last shot.
count() {
  convert "$work/last.png" -alpha off -fill black +opaque "rgb($1)" -fill white -opaque "rgb($1)" \
    -format '%[fx:round(mean*w*h)]' info:
}
# The grey form spans the client area, 443 logical pixels wide, whatever the compositor's
# placement. A loaded machine can show a first frame that is not yet whole, so the shots go on
# until the form is whole or the time is up; the last one's width is what is judged.
grey_width=0
form_shown() {
  kill -0 "$app" 2>/dev/null || fail "velmora ended: $(cat "$work/velmora.log")"
  take_shot && [ "$(count 192,192,192)" -gt 50000 ] || return 1
  grey_box=$(convert "$work/last.png" -alpha off -fill black +opaque "rgb(192,192,192)" -trim \
    -format '%w %h %X %Y' info:)
  read -r grey_width grey_height grey_x grey_y <<<"$grey_box"
  [ "$grey_width" -eq 443 ]
}
wait_for 20 form_shown || fail "the grey form on the Weston output is $grey_width pixels wide, not 443"
echo "grey form: ${grey_width}x${grey_height} at $grey_x,$grey_y"

answer="KORVANE VELMORA-SIM,SN 0001,FW 1.0"
echo "send $(printf '%s\r\n' "$answer" | od -An -tx1 | tr -d ' \n')" >&5
answer_shown() { take_shot && [ "$(count 255,0,0)" -gt 50 ]; }
wait_for 20 answer_shown || fail "the answer never showed red"
echo "red answer pixels: $(count 255,0,0)"
grep -q "queued" "$work/instrument.log" || fail "the instrument did not queue the answer"

mkdir -p "$artifacts"
cp "$work/last.png" "$artifacts/velmora-wayland.png"
echo "Screenshot: $artifacts/velmora-wayland.png"

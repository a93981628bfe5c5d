#!/usr/bin/env bash
# The Debian package on this machine: builds it (scripts/package.sh), checks it with lintian
# (no errors, no warnings), installs it with apt, runs the installed /usr/bin/velmora under a
# private Xvfb against the installed velmora-instrument (types ID and Enter with real X key
# events; the instrument must receive "ID" and the window must show red answer text on its
# screen), then velmora-m314 (it must set the instrument's line through its own library), then
# purges the package and checks that none of its files is left.
# Needs root (or sudo) and a machine where velmora is not installed already; CI runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "installed"; then
  echo "velmora is installed on this machine already; not touching it" >&2
  exit 1
fi
source scripts/common.sh
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== building the package"
deb=$(scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "scripts/package.sh made no package"

echo "== lintian $(basename "$deb")"
lintian --display-info "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian" || true
! grep -qE '^[EW]: ' "$work/lintian" || fail "lintian reports errors or warnings"
dpkg-deb -x "$deb" "$work/contents"
tests/packaging/runpath_check.sh "$work/contents"

# From here on the package is on the machine: purge it however the script ends.
purge() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq velmora >/dev/null; }
installed=0
finish() {
  [ "$installed" -eq 0 ] || purge || true
  cleanup
}
trap finish EXIT

echo "== installing"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' >"$work/paths"
installed=1
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "$(realpath "$deb")" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }
for program in velmora velmora-m314 velmora-instrument; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
done
man -w velmora-m314 >/dev/null || fail "man finds no page for velmora-m314"

echo "== the installed velmora under Xvfb"
start_xvfb
# start_installed PROGRAM CAPTION: the installed instrument on a link of its own and PROGRAM on
# it, from a scratch folder with no LD_LIBRARY_PATH; waits until the program has set the line
# and checks that its window carries the desktop entry's class. Sets app, window and log.
start_installed() {
  local program=$1 caption=$2 link=$work/tty-$1
  log=$work/instrument-$program.log
  /usr/bin/velmora-instrument --link "$link" </dev/null >"$log" 2>&1 &
  pids+=($!)
  wait_for 10 grep -qs '^ready' "$log"
  (cd "$work" && exec env -u LD_LIBRARY_PATH D2XX_PORTS="$link" "/usr/bin/$program" \
    >"$work/$program.log" 2>&1) &
  app=$!
  pids+=("$app")
  window=$(xdotool search --sync --name "^$caption\$" | head -n 1)
  wait_for 10 grep -qs '^line: 9600 baud, 2 stop bits, space parity' "$log"
  [ "$(xprop -id "$window" WM_CLASS)" = "WM_CLASS(STRING) = \"$program\", \"$program\"" ] ||
    fail "WM_CLASS is $(xprop -id "$window" WM_CLASS), the desktop entry expects $program"
}

start_installed velmora 'Korvane Velmora'

# Pixels of one colour (give or take anti-aliasing) in the screen: the top of the client area
# down to the keyboard box's frame; the keyboard box, the status line and the logo below are
# left out. The client area is 533 px high, the menu bar above it.
screen_pixels() {
  local colour=$1 height top
  import -window "$window" "$work/shot.png"
  height=$(identify -format '%h' "$work/shot.png")
  top=$((height - 533))
  convert "$work/shot.png" -crop "x360+0+$top" +repage -fuzz 25% -fill black +opaque "$colour" \
    -fill white -opaque "$colour" -format '%[fx:round(mean*w*h)]' info:
}
echoed() { [ "$(screen_pixels '#0000ff')" -gt 20 ]; }     # "ID": about 40
answered() { [ "$(screen_pixels '#ff0000')" -gt 200 ]; }  # the identity line: about 600

xdotool windowfocus --sync "$window"
xdotool type --window "$window" ID
wait_for 10 echoed
red=$(screen_pixels '#ff0000')
[ "$red" -eq 0 ] || fail "red on the screen before anything was sent: $red pixels"
xdotool key --window "$window" Return
wait_for 10 grep -qs '^rx "ID"$' "$log"
wait_for 10 answered
cp "$work/shot.png" "$PWD/build-package/installed-velmora.png"
echo "the instrument received ID; the answer is red on the screen" \
  "(screenshot: build-package/installed-velmora.png)"
kill "$app"
wait "$app" 2>/dev/null || true

echo "== the installed velmora-m314 under Xvfb"
start_installed velmora-m314 'Korvane Velmora \(m314\)'
echo "velmora-m314 set the instrument's line through the installed Pellanox.DLL"
kill "$app"
wait "$app" 2>/dev/null || true

echo "== purging"
purge
installed=0
! dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "installed" ||
  fail "velmora is still installed"
left=()
while IFS= read -r path; do
  [ -n "$path" ] || continue
  if [ -d "$path" ]; then
    # Shared folders (/usr/bin, the icon theme's) stay; the package's own must go.
    case $path in
      */velmora/ | */velmora) left+=("$path") ;;
    esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$work/paths"
for path in /usr/lib/*/velmora /usr/share/doc/velmora; do
  [ ! -e "$path" ] || left+=("$path")
done
[ ${#left[@]} -eq 0 ] || fail "left behind after purging: ${left[*]}"
echo "purged: none of the package's $(grep -cv '/$' "$work/paths") files is left"

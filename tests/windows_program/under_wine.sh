#!/usr/bin/env bash
# velmora.exe and velmora-m314.exe under Wine (win64) on a private Xvfb, with the test D2XX
# library in the prefix's system32, where FTDI's driver puts FTD2XX.DLL. For each program:
#  - the caption, and the one library file loaded (never the other program's);
#  - the open sequence twice before the first tick;
#  - typed keys echoed in blue, Enter writing the command and a carriage return once, the answer
#    drawn in red, Enter alone resending the command, CLEAR SCREEN emptying the screen, QUIT
#    ending with status 0 without closing the device; the close box (WM_CLOSE) and the end of
#    the session end it with 0 too;
#  - a device that is gone: the open fails and each tick reopens until it is back;
#  - at 150 % and 200 % (LogPixels), the window scaled and the screen drawn at that size;
#  - no library in reach, and (velmora) a library lacking an operation: one message box naming
#    it with Windows' reason and where the file comes from; OK ends it with status 1;
#  - --version into a redirected standard output and from cmd, a wrong option, the Windows
#    --help, and --version in a message box without standard output.
# Then the zip: made by CPack, unpacked into a folder whose path has a space in a fresh prefix
# that has no drive onto this machine's files (only D:, a folder of the test's own), and the
# main checks again on the unpacked programs.
# Windows' own input and messages (window-probe.exe, in the same Wine session) find the windows
# and drive them; screenshots of the X screen show the colours.
# Usage: under_wine.sh BUILD_DIR D2XX_DIR WINDOW_PROBE_EXE. Exits 77 (skipped) where Xvfb or
# Wine is missing or Wine cannot start.
set -euo pipefail
build=$1 d2xx=$2 probe_exe=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
skip() { echo "SKIP: $*"; exit 77; }
for tool in Xvfb import unzip cpack python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x $wine ] || skip "wine64 is not installed (tests/windows/install-deps.sh installs it)"
source "$root/scripts/common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefixes=()
end_wine() {
  local prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true; done
  cleanup
}
trap end_wine EXIT
# Room for the window at 200 %.
start_xvfb 1920x1600
# The Windows Qt has only its Windows platform; the rest is the Linux environment's.
unset QT_QPA_PLATFORM QT_SCALE_FACTOR WAYLAND_DISPLAY
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Liberation Sans 2 from the .deb that tests/windows/install-deps.sh keeps: in the prefixes'
# Fonts folder it stands in for Arial instead of the system's 1.07, which loses the capital I
# at the frames' size ("KEYBOARD  NPUT") in Wine's rasterizer. A real Windows has Arial.
fonts_cache=${VELMORA_FONTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/fonts}
debs=("$fonts_cache"/fonts-liberation2_*.deb)
liberation2=
[ ! -f "${debs[-1]}" ] || liberation2=${debs[-1]}
if [ -n "$liberation2" ]; then
  dpkg-deb -x "$liberation2" "$work/fonts"
else
  echo "note: no fonts-liberation2 .deb in $fonts_cache; the frames' capital I may be missing"
fi

# new_prefix DIR: a fresh win64 prefix; 77 if Wine cannot make one here.
new_prefix() {
  prefixes+=("$1")
  WINEPREFIX=$1 $wine wineboot -i >"$work/wineboot.log" 2>&1 &&
    WINEPREFIX=$1 /usr/lib/wine/wineserver -w ||
    skip "Wine cannot start here: $(tail -n 1 "$work/wineboot.log")"
  [ -d "$1/drive_c/windows/system32" ] || skip "Wine made no prefix: $(tail -n 1 "$work/wineboot.log")"
  [ -z "$liberation2" ] ||
    cp "$work"/fonts/usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf "$1/drive_c/windows/Fonts/"
}
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }

# Its output has Windows' line ends.
probe() { $wine "$probe_path" "$@" | tr -d '\r'; }
# run_program NAME EXE [ARGUMENTS...]: started in the background; its pid in `app`.
run_program() {
  local name=$1
  shift
  $wine "$@" >"$work/$name.out" 2>"$work/$name.err" &
  app=$!
  pids+=("$app")
}
calls() { grep -c "$1" "$log" 2>/dev/null || true; }
at_least() { local count; count=$(calls "$1"); [ "${count:-0}" -ge "$2" ]; }
# Names of the calls before the first tick's FT_GetQueueStatus.
start_calls() { sed -n '2,/FT_GetQueueStatus/p' "$log" | sed '$d' | cut -d' ' -f1 | tr '\n' ' '; }

# Python that reads a binary PPM: ppm(data) gives its width, height and RGB bytes, row by row.
read_ppm='
def ppm(data):
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace(): at += 1
        start = at
        while not data[at:at + 1].isspace(): at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1:]
'
# The screen area (screen1) as a binary PPM. At 96 dpi the area is 409 x 322 pixels, 16,28 into
# the 533 pixels high client area under the menu bar, which takes the rest of the window's client
# area; at `dpi` all of it scaled.
dpi=96
scaled() { echo $(($1 * dpi / 96)); }
screen_ppm() {
  local top=$((client_y + client_height - $(scaled 533) + $(scaled 28)))
  import -window root -crop "$(scaled 409)x$(scaled 322)+$((client_x + $(scaled 16)))+$top" \
    -depth 8 ppm:- 2>/dev/null
}
# How many pixels of the screen area are exactly red, and exactly blue: "red blue".
screen_colours() {
  screen_ppm | python3 -c "$read_ppm"'
import sys
width, height, pixels = ppm(sys.stdin.buffer.read())
triples = [pixels[i:i + 3] for i in range(0, len(pixels) - 2, 3)]
print(sum(t == b"\xff\x00\x00" for t in triples), sum(t == b"\x00\x00\xff" for t in triples))'
}
# What the status line (status1) and the screen show, as pixels compared with the same text
# drawn by the window's own drawing code (draw-area.exe, run once in the first prefix; both
# prefixes have the same fonts). Wine 8 has no way in to Qt's accessibility: Qt 6 answers
# WM_GETOBJECT with UI Automation alone, Wine's AccessibleObjectFromWindow gets no MSAA object
# from that, and its UI Automation client cannot walk the tree (UiaFind is not implemented).
refs=$work/refs
mkdir -p "$refs"
# draw_reference NAME status TEXT | NAME screen [key|answer TEXT]...
draw_reference() {
  local name=$1
  shift
  $wine "$build/bin/draw-area.exe" "$(windows_path "$refs/$name.ppm")" "$@" >/dev/null 2>&1 ||
    fail "draw-area could not draw $name"
  [ -s "$refs/$name.ppm" ] || fail "draw-area drew nothing for $name"
}
# area_shows status|screen NAME: the area is pixel for pixel the reference NAME, within one
# pixel either way of where it should be (the status line, at 96 dpi), or three scaled pixels
# (the screen, which at 200 % lies a few pixels off the scaled layout's place).
area_shows() {
  local left top margin
  case $1 in
    status) left=203 top=490 margin=1 ;;
    screen) left=16 top=28 margin=$(scaled 3) ;;
  esac
  local size
  size=$(sed -n 2p "$refs/$2.ppm")
  local width=$((${size% *} + 2 * margin)) height=$((${size#* } + 2 * margin))
  left=$((client_x + $(scaled "$left") - margin))
  top=$((client_y + client_height - $(scaled 533) + $(scaled "$top") - margin))
  import -window root -crop "${width}x$height+$left+$top" -depth 8 "ppm:$work/shown-$1.ppm" 2>/dev/null
  python3 -c "$read_ppm"'
import sys
def pixels(name):
    width, height, rows = ppm(open(name, "rb").read())
    return width, height, [rows[y * width * 3:(y + 1) * width * 3] for y in range(height)]
sw, sh, shown = pixels(sys.argv[1])
rw, rh, wanted = pixels(sys.argv[2])
for dy in range(sh - rh + 1):
    for dx in range(sw - rw + 1):
        if all(shown[dy + y][dx * 3:(dx + rw) * 3] == wanted[y] for y in range(rh)):
            sys.exit(0)
sys.exit(1)' "$work/shown-$1.ppm" "$refs/$2.ppm"
}
# shows_or_fail WHAT AREA NAME: waits for AREA to show NAME; fails, keeping what it showed.
shows_or_fail() {
  wait_for 30 area_shows "$2" "$3" && return 0
  cp "$work/shown-$2.ppm" "$artifacts/$3-shown.ppm"
  cp "$refs/$3.ppm" "$artifacts/$3-drawn.ppm"
  fail "$1 (what it showed and what was drawn: $artifacts/$3-shown.ppm, $3-drawn.ppm)"
}

# The bounding boxes of the screen area's pure red and pure blue pixels: "width height" of each.
colour_boxes() {
  screen_ppm | python3 -c "$read_ppm"'
import sys
width, height, pixels = ppm(sys.stdin.buffer.read())
for colour in (b"\xff\x00\x00", b"\x00\x00\xff"):
    xs, ys = [], []
    for i in range(0, len(pixels) - 2, 3):
        if pixels[i:i + 3] == colour:
            xs.append(i // 3 % width)
            ys.append(i // 3 // width)
    print(max(xs) - min(xs) + 1 if xs else 0, max(ys) - min(ys) + 1 if ys else 0, end=" ")'
}
# scaled_boxes BOXES: each of this DPI's colour boxes is the factor times that of BOXES (at 96
# dpi) within a tenth of it, so a screen drawn at 100 % (and perhaps stretched by the system)
# fails: then the glyphs do not match the screen drawn at this DPI either.
scaled_boxes() {
  local now
  now=$(colour_boxes)
  python3 -c '
import sys
factor = int(sys.argv[1]) / 96
base, now = [int(n) for n in sys.argv[2].split()], [int(n) for n in sys.argv[3].split()]
sys.exit(0 if all(b > 0 and abs(n / b - factor) <= 0.1 * factor for b, n in zip(base, now)) else 1)' \
    "$dpi" "$1" "$now" || { echo "colour boxes at $dpi dpi: $now, at 96: $1"; return 1; }
}

screen_shows_both() { read -r red blue < <(screen_colours); [ "$red" -gt 20 ] && [ "$blue" -gt 20 ]; }
screen_is_empty() { read -r red blue < <(screen_colours); [ "$red" -eq 0 ] && [ "$blue" -eq 0 ]; }

# conversation NAME EXE CAPTION FILE OTHER: the window's main behaviours, ended by QUIT.
conversation() {
  local name=$1 exe=$2 caption=$3 file=$4 other=$5
  log=$io/$name-calls.log
  rm -f "$io/talking"
  VELMORA_TEST_D2XX_LOG=$(io_path "$name-calls.log") VELMORA_TEST_D2XX_REPLY=ANSWER \
    VELMORA_TEST_D2XX_TALKING=$(io_path talking) run_program "$name" "$exe"
  local geometry
  geometry=$(probe wait "$caption" 60) || fail "$name: no window \"$caption\""
  read -r client_x client_y _ client_height <<<"$geometry"
  wait_for 30 at_least FT_GetQueueStatus 1
  [ "$(head -n 1 "$log")" = "loaded $file" ] || fail "$name: first call: $(head -n 1 "$log")"
  ! grep -q "loaded $other" "$log" || fail "$name loaded $other"
  local sequence="FT_Close FT_Open FT_Purge FT_SetBaudRate FT_SetDataCharacteristics FT_SetFlowControl FT_SetTimeouts "
  [ "$(start_calls)" = "$sequence$sequence" ] || fail "$name: before the first tick: $(start_calls)"
  echo "$name: \"$caption\", $file loaded, the open sequence twice before the first tick"
  shows_or_fail "$name: an idle device, and the status line is not \" Rec Buffer Empty\"" status rec-empty

  probe type "$caption" 'ID\r'
  wait_for 30 at_least 'FT_Read ' 1
  [ "$(calls 'FT_Write h2 49 44 0D$')" -eq 1 ] || fail "$name: Enter wrote: $(grep FT_Write "$log")"
  wait_for 30 screen_shows_both || fail "$name: the screen shows no blue key and red answer"
  shows_or_fail "$name: the screen does not read ID, then ANSWER" screen id-answer
  boxes_at_96=$(colour_boxes)
  shows_or_fail "$name: after the answer the status line is not \" Rec Buffer Empty\"" status rec-empty
  import -window root -crop "443x${client_height}+$client_x+$client_y" \
    "$artifacts/$name-wine-$leg.png" 2>/dev/null || true
  probe type "$caption" '\r'
  wait_for 30 at_least 'FT_Read ' 2
  [ "$(calls 'FT_Write h2 49 44 0D$')" -eq 2 ] || fail "$name: Enter alone wrote: $(grep FT_Write "$log")"
  echo "$name: ID echoed blue, 49 44 0D written once, the answer red; Enter alone resent it"
  touch "$io/talking"
  shows_or_fail "$name: a talking device, and the status line is not \" Read OK\"" status read-ok
  rm "$io/talking"
  shows_or_fail "$name: a quiet device again, and the status line is not \" Rec Buffer Empty\"" status rec-empty
  echo "$name: the status line read \" Rec Buffer Empty\" idle and after the answer, \" Read OK\" while the device talked; the screen ID and ANSWER"
  # The menu bar's entries, at its left end: QUIT, then CLEAR SCREEN.
  probe click "$caption" 95 9
  wait_for 30 screen_is_empty || fail "$name: CLEAR SCREEN left the screen as it was"
  probe click "$caption" 20 9
  wait_exit "$app" 30
  [ "$status" -eq 0 ] || fail "$name: QUIT ended it with status $status"
  [ "$(calls FT_Close)" -eq 2 ] || fail "$name: FT_Close beyond the two at start-up"
  echo "$name: CLEAR SCREEN emptied the screen; QUIT ended it with 0, the device not closed"
}

# high_dpi NAME EXE CAPTION DPI: with Windows set to DPI (LogPixels), the window is that many
# times larger, and the screen shows the blue key and the red answer at that size.
high_dpi() {
  local name=$1 exe=$2 caption=$3
  dpi=$4
  $wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  log=$io/$name-$dpi.log
  VELMORA_TEST_D2XX_LOG=$(io_path "$name-$dpi.log") VELMORA_TEST_D2XX_REPLY=ANSWER \
    run_program "$name" "$exe"
  local geometry width
  geometry=$(probe wait "$caption" 60) || fail "$name at $dpi dpi: no window"
  read -r client_x client_y width client_height <<<"$geometry"
  [ "$(probe dpi "$caption")" = "$dpi" ] || fail "$name: the window's DPI is not $dpi"
  # 443 pixels wide at 96 dpi, rounded either way at other scales.
  ((width >= $(scaled 443) && width <= $(scaled 443) + 1)) ||
    fail "$name at $dpi dpi: $width pixels wide, not $(scaled 443)"
  wait_for 30 at_least FT_GetQueueStatus 1
  probe type "$caption" 'ID\r'
  wait_for 30 at_least 'FT_Read ' 1
  wait_for 30 screen_shows_both || fail "$name at $dpi dpi: no blue key and red answer on the screen"
  [ -s "$refs/id-answer-$dpi.ppm" ] || draw_reference "id-answer-$dpi" screen key ID answer ANSWER
  shows_or_fail "$name at $dpi dpi: the screen does not read ID, then ANSWER" screen "id-answer-$dpi"
  scaled_boxes "$boxes_at_96" || fail "$name at $dpi dpi: the screen's text is not drawn at that scale"
  probe close "$caption"
  wait_exit "$app" 30
  $wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
  echo "$name at $dpi dpi: a $width x $client_height client area, the screen reads ID and ANSWER as drawn at that DPI, the text $((dpi * 100 / 96)) % as large"
  dpi=96
}

# ends_with_zero NAME EXE CAPTION HOW: the close box (close) or the session's end (end-session).
ends_with_zero() {
  local name=$1 exe=$2 caption=$3 how=$4
  log=$io/$name-$how.log
  VELMORA_TEST_D2XX_LOG=$(io_path "$name-$how.log") run_program "$name" "$exe"
  probe wait "$caption" 60 >/dev/null || fail "$name: no window"
  wait_for 30 at_least FT_GetQueueStatus 1
  probe "$how" "$caption" || fail "$name: $how was refused"
  wait_exit "$app" 30
  [ "$status" -eq 0 ] || fail "$name: $how ended it with status $status"
  echo "$name: $how ended it with status 0"
}

# device_gone NAME EXE CAPTION: no device at start; every tick reopens until it is plugged in.
device_gone() {
  local name=$1 exe=$2 caption=$3
  log=$io/$name-gone.log
  touch "$io/unplugged"
  VELMORA_TEST_D2XX_LOG=$(io_path "$name-gone.log") \
    VELMORA_TEST_D2XX_UNPLUGGED=$(io_path unplugged) run_program "$name" "$exe"
  local geometry
  geometry=$(probe wait "$caption" 60) || fail "$name: no window"
  read -r client_x client_y _ client_height <<<"$geometry"
  # Two opens at start, then one per tick: each tick's first operation fails on the handle
  # that never opened, and the tick closes twice and opens again.
  wait_for 30 at_least 'FT_Open' 5
  [ "$(calls FT_Purge)" -eq 0 ] || fail "$name: an open went past FT_Open without a device"
  local ticks
  ticks=$(sed -n '/FT_GetQueueStatus/,$p' "$log" | cut -d' ' -f1 | tr '\n' ' ')
  [[ $ticks =~ ^(FT_GetQueueStatus\ FT_Close\ FT_Close\ FT_Open\ )+ ]] ||
    fail "$name: the ticks without a device: $ticks"
  shows_or_fail "$name: without a device the status line is not \"Open Failed\"" status open-failed
  rm "$io/unplugged"
  wait_for 30 at_least FT_Purge 1
  local back
  back=$(sed -n '/FT_Purge/,$p' "$log" | cut -d' ' -f1 | tr '\n' ' ')
  wait_for 30 at_least FT_SetTimeouts 1
  probe close "$caption"
  wait_exit "$app" 30
  [ "$status" -eq 0 ] || fail "$name: closing it ended it with status $status"
  echo "$name: without a device each tick reopened it; plugged in, the next open went through (${back:0:40}...)"
}

# open_outcome NAME EXE CAPTION FAILING REFERENCE: with FAILING failing, and the queue query
# with it, every tick reopens the device, and the status line keeps the open's outcome.
open_outcome() {
  local name=$1 exe=$2 caption=$3 failing=$4 reference=$5
  VELMORA_TEST_D2XX_FAIL=$failing run_program "$name" "$exe"
  local geometry
  geometry=$(probe wait "$caption" 60) || fail "$name: no window"
  read -r client_x client_y _ client_height <<<"$geometry"
  shows_or_fail "$name: with $failing failing, the status line is not as drawn in $reference" \
    status "$reference"
  probe close "$caption"
  wait_exit "$app" 30
  echo "$name: with $failing failing the status line showed the open's outcome ($reference)"
}

# bind_failure NAME EXE CAPTION EXPECTED...: the message box says each EXPECTED; status 1.
bind_failure() {
  local name=$1 exe=$2 caption=$3
  shift 3
  run_program "$name" "$exe"
  local box
  box=$(probe box "$caption" 60) || fail "$name: no message box \"$caption\""
  local expected
  for expected in "$@"; do
    grep -qF -- "$expected" <<<"$box" || fail "$name: the box lacks \"$expected\": $box"
  done
  wait_exit "$app" 30
  [ "$status" -eq 1 ] || fail "$name: OK ended it with status $status, not 1"
  echo "$name: the box said \"${box//$'\n'/ | }\"; OK ended it with 1"
}

# no_platform_plugin DIR: velmora copied without platforms\qwindows.dll: Qt's box says so, and
# OK ends the program with status 1 and one line on standard error.
no_platform_plugin() {
  local copy=$1
  mkdir -p "$copy"
  cp "$unpacked_dir"/*.dll "$unpacked_dir/velmora.exe" "$unpacked_dir/qt.conf" "$copy/"
  run_program no-plugin "$copy/velmora.exe"
  local box
  box=$(probe box velmora 60) || fail "no platform plugin: no message box"
  grep -q "no Qt platform plugin could be initialized" <<<"$box" ||
    fail "no platform plugin: the box said: $box"
  wait_exit "$app" 30
  [ "$status" -eq 1 ] || fail "no platform plugin: status $status, not 1"
  grep -q "^velmora: cannot show the window: " "$work/no-plugin.err" ||
    fail "no platform plugin: standard error: $(cat "$work/no-plugin.err")"
  echo "velmora without platforms\\qwindows.dll: Qt's box, then one line and status 1"
}

# command_line NAME EXE CAPTION: --version into a file, and without standard output in a box.
command_line() {
  local name=$1 exe=$2 caption=$3
  $wine "$exe" --version >"$work/$name.version" 2>&1 || fail "$name --version: status $?"
  [ "$(tr -d '\r' <"$work/$name.version")" = "$name 1.0.0" ] ||
    fail "$name --version printed: $(cat "$work/$name.version")"
  $wine cmd /c "$exe" --version >"$work/$name.cmd" 2>&1 || fail "$name --version from cmd: status $?"
  [ "$(tr -d '\r' <"$work/$name.cmd")" = "$name 1.0.0" ] ||
    fail "$name --version from cmd printed: $(cat "$work/$name.cmd")"
  local usage=0
  $wine "$exe" --no-such-option >"$work/$name.usage" 2>&1 || usage=$?
  [ $usage -eq 2 ] && grep -q "Unknown option 'no-such-option'" "$work/$name.usage" ||
    fail "$name --no-such-option: status $usage, $(cat "$work/$name.usage")"
  $wine "$exe" --help >"$work/$name.help" 2>&1 || fail "$name --help: status $?"
  grep -q "System32" "$work/$name.help" || fail "$name --help lacks the Windows search order"
  ! grep -qE "D2XX_PORTS|DISPLAY|SIGHUP|man $name" "$work/$name.help" ||
    fail "$name --help names Linux-only things"
  probe detached 60 "\"$exe\" --version" &
  app=$!
  pids+=("$app")
  local box
  box=$(probe box "$caption" 60) || fail "$name --version without standard output: no box"
  [ "$box" = "$name 1.0.0" ] || fail "$name --version's box said: $box"
  wait_exit "$app" 30
  [ "$status" -eq 0 ] || fail "$name --version's box: status $status"
  echo "$name: --version printed into a file and from cmd, a wrong option status 2, --help" \
    "the Windows one, --version shown in a box without standard output"
}

# each_program DIR: the checks on both programs in DIR (a Windows path).
each_program() {
  local dir=$1 system32=$prefix/drive_c/windows/system32
  conversation velmora "$dir\\velmora.exe" "Korvane Velmora" FTD2XX.DLL Pellanox.DLL
  conversation velmora-m314 "$dir\\velmora-m314.exe" "Korvane Velmora (m314)" Pellanox.DLL FTD2XX.DLL
  ends_with_zero velmora "$dir\\velmora.exe" "Korvane Velmora" close
  ends_with_zero velmora-m314 "$dir\\velmora-m314.exe" "Korvane Velmora (m314)" end-session
  device_gone velmora "$dir\\velmora.exe" "Korvane Velmora"
  open_outcome velmora "$dir\\velmora.exe" "Korvane Velmora" FT_GetQueueStatus open-ok
  open_outcome velmora "$dir\\velmora.exe" "Korvane Velmora" FT_GetQueueStatus,FT_SetBaudRate \
    setbaudrate-failed
  high_dpi velmora "$dir\\velmora.exe" "Korvane Velmora" 144
  high_dpi velmora "$dir\\velmora.exe" "Korvane Velmora" 192
  command_line velmora "$dir\\velmora.exe" "Korvane Velmora"

  mv "$system32/FTD2XX.DLL" "$work/FTD2XX.DLL.kept"
  bind_failure velmora "$dir\\velmora.exe" "Korvane Velmora" \
    "Cannot load the D2XX library FTD2XX.DLL" "(error 126)" "comes with FTDI's D2XX driver"
  cp "$d2xx/lacking-FT_SetTimeouts/FTD2XX.DLL" "$system32/FTD2XX.DLL"
  bind_failure velmora "$dir\\velmora.exe" "Korvane Velmora" \
    "The D2XX library FTD2XX.DLL has no operation FT_SetTimeouts" "(error 127)"
  mv "$work/FTD2XX.DLL.kept" "$system32/FTD2XX.DLL"
  mv "$system32/Pellanox.DLL" "$work/Pellanox.DLL.kept"
  bind_failure velmora-m314 "$dir\\velmora-m314.exe" "Korvane Velmora (m314)" \
    "Cannot load the D2XX library Pellanox.DLL" "from the instrument's maker"
  mv "$work/Pellanox.DLL.kept" "$system32/Pellanox.DLL"
}

artifacts=$build/test-artifacts
mkdir -p "$artifacts"
leg=built
echo "== the built programs (${build}/bin)"
prefix=$work/prefix-built
new_prefix "$prefix"
export WINEPREFIX=$prefix
cp "$d2xx/FTD2XX.DLL" "$d2xx/Pellanox.DLL" "$prefix/drive_c/windows/system32/"
io=$work/io-built
mkdir -p "$io"
cd "$io"
io_path() { windows_path "$io/$1"; }
probe_path=$probe_exe
draw_reference rec-empty status " Rec Buffer Empty"
draw_reference read-ok status " Read OK"
draw_reference open-ok status "Open OK"
draw_reference open-failed status "Open Failed"
draw_reference setbaudrate-failed status "SetBaudRate Failed"
draw_reference id-answer screen key ID answer ANSWER
each_program "$(windows_path "$build/bin")"
/usr/lib/wine/wineserver -k 2>/dev/null || true

leg=zip
echo "== the zip, unpacked into a folder with a space, in a fresh prefix"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/zip" >/dev/null) ||
  fail "cpack could not make the zip"
zip=$(ls "$work"/zip/velmora-*-windows-x86_64.zip)
prefix=$work/prefix-zip
new_prefix "$prefix"
export WINEPREFIX=$prefix
cp "$d2xx/FTD2XX.DLL" "$d2xx/Pellanox.DLL" "$prefix/drive_c/windows/system32/"
unpacked="$prefix/drive_c/Program Files/Korvane Velmora"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
# Nothing of this machine's files in reach: no Z: onto /, only D: onto the test's own folder.
io=$work/io-zip
mkdir -p "$io"
cd "$io"
rm -f "$prefix/dosdevices/z:"
ln -s "$io" "$prefix/dosdevices/d:"
cp "$probe_exe" "$io/window-probe.exe"
probe_path='D:\window-probe.exe'
io_path() { echo "D:\\$1"; }
folder=$(basename "$zip" .zip)
each_program "C:\\Program Files\\Korvane Velmora\\$folder"
unpacked_dir="$unpacked/$folder"
no_platform_plugin "$io/no-plugin"
echo "passed: both programs, built and unpacked from $(basename "$zip")"

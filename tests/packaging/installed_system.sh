# shellcheck shell=bash
# Sourced by the scripts that check an installed velmora package, on this machine
# (install_test.sh) or inside a fresh Debian root (fresh_roots.sh), after scripts/common.sh.
# `root` is the system's folder: empty for this machine, else a root the programs are run in
# with chroot. X clients (xdotool, xprop, import) run on this machine against the system's
# Xvfb; the programs, their logs and their pseudo-terminals are the system's.
root=${root:-}

# system_command COMMAND...: sets cmd to the command line that runs COMMAND in the system, with
# a clean environment inside a root. A program started in the background as "${cmd[@]}" & has
# the pid $!.
system_command() {
  if [ -z "$root" ]; then
    cmd=("$@")
  else
    cmd=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
      LANG=C.UTF-8 ${DISPLAY:+"DISPLAY=$DISPLAY"} "$@")
  fi
}
# in_root COMMAND...: runs COMMAND in the system and returns its status.
in_root() {
  system_command "$@"
  "${cmd[@]}"
}

# Starts the system's Xvfb on a free display and points DISPLAY and Qt at it.
start_system_xvfb() {
  if [ -z "$root" ]; then
    start_xvfb
    return
  fi
  local display=$root/tmp/xvfb-display
  : >"$display"
  exec 3<>"$display"
  system_command Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp
  "${cmd[@]}" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for 10 test -s "$display"
  export DISPLAY=:$(head -n 1 "$display") QT_QPA_PLATFORM=xcb
}

# start_installed PROGRAM CAPTION: the installed instrument on a link of its own and PROGRAM on
# it, from a scratch folder with no LD_LIBRARY_PATH; waits until the program has set the line
# and checks that its window carries the desktop entry's class. Sets app, window and log (the
# instrument's log, as this machine sees it).
start_installed() {
  local program=$1 caption=$2 scratch=$work/run-$1
  [ -z "$root" ] || scratch=/tmp/velmora-run-$1
  mkdir -p "$root$scratch"
  log=$root$scratch/instrument.log
  system_command /usr/bin/velmora-instrument --link "$scratch/tty"
  "${cmd[@]}" </dev/null >"$log" 2>&1 &
  pids+=($!)
  wait_for 10 grep -qs '^ready' "$log"
  system_command /usr/bin/env -u LD_LIBRARY_PATH -C "$scratch" D2XX_PORTS="$scratch/tty" \
    "/usr/bin/$program"
  "${cmd[@]}" >"$root$scratch/$program.log" 2>&1 &
  app=$!
  pids+=("$app")
  window=$(xdotool search --sync --name "^$caption\$" | head -n 1)
  wait_for 10 grep -qs '^line: 9600 baud, 2 stop bits, space parity' "$log"
  [ "$(xprop -id "$window" WM_CLASS)" = "WM_CLASS(STRING) = \"$program\", \"$program\"" ] ||
    fail "WM_CLASS is $(xprop -id "$window" WM_CLASS), the desktop entry expects $program"
}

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

# conversation SCREENSHOT: types ID and Enter into the window; the instrument must receive ID
# and the answer must appear in red on the screen. Keeps the last screenshot as SCREENSHOT.
conversation() {
  local red
  xdotool windowfocus --sync "$window"
  xdotool type --window "$window" ID
  wait_for 10 echoed
  red=$(screen_pixels '#ff0000')
  [ "$red" -eq 0 ] || fail "red on the screen before anything was sent: $red pixels"
  xdotool key --window "$window" Return
  wait_for 10 grep -qs '^rx "ID"$' "$log"
  wait_for 10 answered
  cp "$work/shot.png" "$1"
}

# stop_app: ends the program started last, as the desktop does at logout.
stop_app() {
  kill "$app"
  wait "$app" 2>/dev/null || true
}

# The faces the window asks for, each with the substitutes it takes in turn when the face itself
# is not installed (terminal_window/Fonts.cpp), and the family it is drawn in with the package's
# fonts installed. Each row: face, the family expected, then the substitutes in order.
window_faces=(
  "Arial|Liberation Sans|Liberation Sans|Arimo|DejaVu Sans"
  "Arial Narrow|Liberation Sans Narrow|Liberation Sans Narrow|DejaVu Sans Condensed"
  "Arial Black|Liberation Sans|Liberation Sans|DejaVu Sans"
  "Courier|Liberation Mono|Courier New|Liberation Mono|Cousine|DejaVu Sans Mono"
)
# check_fonts: in the system, each face resolves, as the window picks it (the first of the face
# and its substitutes that is an installed family), to the family expected, and fontconfig
# matches that family with a file of its own.
check_fonts() {
  local row face expected candidates chosen candidate matched file
  in_root fc-list : family | tr ',' '\n' | sort -u >"$work/families"
  for row in "${window_faces[@]}"; do
    IFS='|' read -r face expected candidates <<<"$row"
    chosen="no family (Qt's default)"
    while IFS= read -r candidate; do
      if grep -qixF -- "$candidate" "$work/families"; then
        chosen=$candidate
        break
      fi
    done < <(tr '|' '\n' <<<"$face|$candidates")
    [ "$chosen" = "$expected" ] ||
      fail "\"$face\" is drawn in $chosen, not $expected"
    matched=$(in_root fc-match -f '%{family}' "$chosen")
    file=$(in_root fc-match -f '%{file}' "$chosen")
    tr ',' '\n' <<<"$matched" | grep -qxF -- "$chosen" ||
      fail "fontconfig matches \"$chosen\" with $file ($matched)"
    echo "\"$face\" is drawn in $chosen: $file"
  done
}

# The udev rule that gives the seat's user the adapters' ttys; where the package installs it.
udev_rule=/usr/lib/udev/rules.d/70-velmora.rules
# check_udev_rule: the rule is installed where udev reads package rules, sorts before logind's
# 73-seat-late.rules (which turns the uaccess tag into an ACL), tags the ftdi_sio ttys uaccess
# and keeps ModemManager away, and changes no owner, group or mode.
check_udev_rule() {
  local rule=$root$udev_rule name
  [ -f "$rule" ] || fail "the udev rule $udev_rule is not installed"
  name=$(basename "$rule")
  [[ $name < 73-seat-late.rules ]] || fail "$name sorts after 73-seat-late.rules"
  grep -Eq '^[^#]*DRIVERS=="ftdi_sio".*TAG\+="uaccess"' "$rule" ||
    fail "$udev_rule does not tag the ftdi_sio ttys uaccess"
  grep -Eq '^[^#]*DRIVERS=="ftdi_sio".*ENV\{ID_MM_DEVICE_IGNORE\}="1"' "$rule" ||
    fail "$udev_rule does not keep ModemManager away from the ftdi_sio ttys"
  ! grep -Eq '^[^#]*(MODE|GROUP|OWNER)[:+]?=' "$rule" ||
    fail "$udev_rule changes a device node's owner, group or mode"
  echo "udev rule $udev_rule: the seat's user gets the ftdi_sio ttys (uaccess), ModemManager" \
    "ignores them"
}

# check_purged PATHS: velmora is no longer installed and none of the files in PATHS (the
# package's contents, one absolute path a line) is left in the system.
check_purged() {
  local path left=()
  ! in_root dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "installed" ||
    fail "velmora is still installed"
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    if [ -d "$root$path" ]; then
      # Shared folders (/usr/bin, the icon theme's) stay; the package's own must go.
      case $path in
        */velmora/ | */velmora) left+=("$path") ;;
      esac
    elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
      left+=("$path")
    fi
  done <"$1"
  for path in "$root"/usr/lib/*/velmora "$root/usr/share/doc/velmora" "$root$udev_rule"; do
    [ ! -e "$path" ] || left+=("${path#"$root"}")
  done
  [ ${#left[@]} -eq 0 ] || fail "left behind after purging: ${left[*]}"
  echo "purged: none of the package's $(grep -cv '/$' "$1") files is left, nor the udev rule"
}

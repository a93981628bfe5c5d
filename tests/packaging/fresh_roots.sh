#!/usr/bin/env bash
# The Debian package on fresh minimal systems: Debian 12 (bookworm) and Debian 13 (trixie), each
# installed with and without recommended packages. In each root (chroot, /proc, /sys and /dev
# bind-mounted, in a mount namespace of the script's own: tests/packaging/roots.sh): apt installs
# the .deb (the number of packages it brings and the time are printed), the programs answer
# --version and --help, velmora without a display prints its line and exits with status 1,
# velmora-ports runs, the udev rule is in place and the maintainer scripts behave with and without
# udev; then the test tools (xvfb, man-db, fontconfig, and udev on Debian 13) are installed, `man
# velmora` shows the page, udevadm verify (Debian 13) accepts the rule, the window's faces resolve
# to the package's fonts, the installed velmora talks to the installed instrument under the root's
# own Xvfb, and the package is purged without leaving a file behind.
#
# The bootstrapped roots (debootstrap --variant=minbase, from the mirror this machine's apt uses)
# are kept as tarballs in ~/.cache/velmora/roots (VELMORA_ROOTS_CACHE), one per suite and
# made again after 30 days, beside the roots' downloaded packages and package lists.
# Usage: fresh_roots.sh [DEB [SUITE-with|SUITE-without]...]   without DEB (or with an empty one),
# scripts/package.sh builds it; without roots named, all four are tried.
# Needs root. Exits with 77 (skipped) only where the mirror cannot be reached at all; anything
# else that keeps the roots from working is a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/packaging/roots.sh
[ "$(id -u)" -eq 0 ] || fail "needs root: debootstrap, chroot and mounts"
private_mounts tests/packaging/fresh_roots.sh "$@"
for tool in debootstrap chroot mount umount tar import xdotool python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/install-deps.sh installs it"
done

suites=(bookworm trixie)
roots=()
for suite in "${suites[@]}"; do
  roots+=("$suite-without" "$suite-with")
done
[ $# -le 1 ] || roots=("${@:2}")
for name in "${roots[@]}"; do
  [[ $name =~ ^(bookworm|trixie)-with(out)?$ ]] || fail "no such root: $name"
done
deb=${1:-}
[ -n "$deb" ] || deb=$(scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "no package: $deb"
deb=$(realpath "$deb")
version=$(dpkg-deb -f "$deb" Version)
artifacts=$(dirname "$deb")

source scripts/common.sh
source tests/packaging/installed_system.sh
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' >"$work/paths"

roots_cleanup_on_exit

# The maintainer scripts where udev runs and where it does not, each row: the case, what of udevd
# is there (no: no /run/udev; data: /run/udev without udevd's control socket; runs: the socket),
# the udevadm on PATH (none, one that works, one that fails), the script and its arguments, the
# udevadm calls expected (";" between them). Every row must end with status 0: a package's
# installation never fails for want of udev.
maintainer_script_cases=(
  "chroot without udev|no|none|postinst configure|"
  "udev installed, not running|no|works|postinst configure|"
  "udev data left, udevd not running|data|works|postinst configure|"
  "udev running|runs|works|postinst configure|control --reload-rules;trigger --subsystem-match=tty --property-match=ID_USB_DRIVER=ftdi_sio --action=change"
  "udev running, udevadm failing|runs|fails|postinst configure|control --reload-rules;trigger --subsystem-match=tty --property-match=ID_USB_DRIVER=ftdi_sio --action=change"
  "udev running, no udevadm|runs|none|postinst configure|"
  "aborted upgrade|runs|works|postinst abort-upgrade 1.0.0|"
  "removal|runs|fails|postrm remove|control --reload-rules"
  "purge|runs|works|postrm purge|control --reload-rules"
  "removal in a chroot|no|works|postrm remove|"
  "upgrade|runs|works|postrm upgrade 1.0.0|"
)
# check_maintainer_scripts: each row above, run in the root on the installed scripts with only
# a stand-in udevadm (or none) on PATH.
check_maintainer_scripts() {
  local row case run_udev udevadm script expected status bin=/tmp/velmora-udevadm
  [ ! -e "$root/run/udev" ] || fail "$root/run/udev exists before the maintainer script cases"
  for row in "${maintainer_script_cases[@]}"; do
    IFS='|' read -r case run_udev udevadm script expected <<<"$row"
    rm -rf "${root:?}$bin" "$root/tmp/udevadm.calls"
    mkdir -p "$root$bin"
    : >"$root/tmp/udevadm.calls"
    if [ "$udevadm" != none ]; then
      printf '#!/bin/sh
echo "$*" >>/tmp/udevadm.calls
exit %d
' \
        "$([ "$udevadm" = works ] && echo 0 || echo 1)" >"$root$bin/udevadm"
      chmod 755 "$root$bin/udevadm"
    fi
    [ "$run_udev" = no ] || mkdir -p "$root/run/udev/data"
    [ "$run_udev" != runs ] || python3 -c 'import socket, sys
socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET).bind(sys.argv[1])' "$root/run/udev/control"
    status=0
    # shellcheck disable=SC2086 # the script's name and its arguments
    in_root env PATH="$bin" /var/lib/dpkg/info/velmora.$script >"$work/script.log" 2>&1 ||
      status=$?
    rm -rf "${root:?}/run/udev"
    [ $status -eq 0 ] || fail "$case: $script exits with $status: $(cat "$work/script.log")"
    [ "$(paste -sd ';' "$root/tmp/udevadm.calls")" = "$expected" ] ||
      fail "$case: $script calls udevadm as \"$(paste -sd ';' "$root/tmp/udevadm.calls")\"," \
        "not \"$expected\""
  done
  rm -rf "${root:?}$bin" "$root/tmp/udevadm.calls"
  echo "$name: postinst and postrm, ${#maintainer_script_cases[@]} cases with and without udev:" \
    "status 0, udevadm called as expected"
}

# One line: what was tried, then what Qt said (its words vary with the plugins installed), then
# what velmora needs.
no_display_start="velmora: cannot show the window (no X display (DISPLAY is not set), no Wayland"
no_display_start+=" display named (WAYLAND_DISPLAY is not set)): Qt says: "
no_display_end="; velmora needs an X11 or Wayland session"

# try_root SUITE RECOMMENDS: a fresh root of SUITE; RECOMMENDS is "with" or "without".
try_root() {
  local suite=$1 recommends=$2 name=$1-$2-recommends tarball before after start seconds
  local status out no_display
  local apt_options=(-y)
  [ "$recommends" = with ] || apt_options+=(--no-install-recommends)
  tarball=$(root_tarball "$suite")
  echo "== $suite, $recommends recommended packages"
  unset DISPLAY
  root=$work/$name
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball"
  bind_system_folders "$suite"
  cp "$deb" "$root/tmp/velmora.deb"

  apt_in_root update >"$work/$name-update.log" 2>&1 ||
    { cat "$work/$name-update.log" >&2; mirror_fail "$name: apt-get update"; }
  before=$(in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')
  start=$SECONDS
  apt_in_root "${apt_options[@]}" install /tmp/velmora.deb >"$work/$name-install.log" 2>&1 ||
    { tail -n 30 "$work/$name-install.log" >&2; fail "$name: apt-get install velmora"; }
  seconds=$((SECONDS - start))
  after=$(in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')
  echo "$name: velmora and $((after - before - 1)) packages installed in $seconds s"

  for program in velmora velmora-m314 velmora-instrument velmora-ports; do
    [ "$(in_root sh -c "command -v $program")" = "/usr/bin/$program" ] ||
      fail "$name: $program is not /usr/bin/$program"
  done
  out=$(in_root velmora --version) || fail "$name: velmora --version failed"
  [ "$out" = "velmora $version" ] || fail "$name: velmora --version says: $out"
  out=$(in_root velmora --help) || fail "$name: velmora --help failed"
  [ "$(head -n 1 <<<"$out")" = "Usage: velmora [option]" ] ||
    fail "$name: velmora --help begins: $(head -n 1 <<<"$out")"
  status=0
  no_display=$(in_root velmora 2>&1 >/dev/null) || status=$?
  [ $status -eq 1 ] || fail "$name: velmora without a display exits with $status, not 1"
  [[ $no_display != *$'\n'* && $no_display == "$no_display_start"*"$no_display_end" ]] ||
    fail "$name: velmora without a display says: $no_display"
  status=0
  out=$(in_root velmora-ports 2>&1) || status=$?
  [ $status -le 1 ] || fail "$name: velmora-ports exits with $status: $out"
  grep -qE '^(DEVICE |No devices)' <<<"$out" || fail "$name: velmora-ports says: $out"
  check_udev_rule
  check_maintainer_scripts
  echo "$name: --version, --help, the line without a display, velmora-ports: as expected"

  # The test tools, after the package's own dependencies have been counted and checked. Debian
  # 13's udevadm checks a rules file (udevadm verify); Debian 12's cannot.
  local tools=(xvfb man-db fontconfig)
  [ "$suite" = bookworm ] || tools+=(udev)
  apt_in_root -y --no-install-recommends install "${tools[@]}" >"$work/$name-tools.log" 2>&1 ||
    { tail -n 30 "$work/$name-tools.log" >&2; fail "$name: installing the test tools"; }
  if [ "$suite" != bookworm ]; then
    out=$(in_root udevadm verify --resolve-names=never "$udev_rule" 2>&1) ||
      fail "$name: udevadm verify $udev_rule: $out"
    echo "$name: udevadm verify finds nothing wrong with $udev_rule"
  fi
  out=$(in_root env MANWIDTH=80 man -P cat velmora 2>&1) || fail "$name: man velmora: $out"
  grep -q '^KEYS' <<<"$out" || fail "$name: man velmora shows no KEYS section"
  in_root man -w velmora-m314 >/dev/null || fail "$name: man finds no page for velmora-m314"
  check_fonts
  start_system_xvfb
  start_installed velmora 'Korvane Velmora'
  conversation "$artifacts/fresh-$name.png"
  stop_app
  echo "$name: the instrument received ID; the answer is red on the screen" \
    "(screenshot: $(basename "$artifacts")/fresh-$name.png)"
  end_root_processes

  apt_in_root -y purge velmora >"$work/$name-purge.log" 2>&1 ||
    { cat "$work/$name-purge.log" >&2; fail "$name: purge"; }
  check_purged "$work/paths"
  end_root_processes
  unmount_all
  ! grep -qF " $root/" /proc/self/mounts || fail "still mounted under $root"
  rm -rf --one-file-system "$root"
  root=
}

for name in "${roots[@]}"; do
  try_root "${name%%-*}" "${name#*-}"
done
echo "the package installs, runs and purges on each fresh root: ${roots[*]}"

#!/usr/bin/env bash
# The Debian package on fresh minimal systems: Debian 12 (bookworm) and Debian 13 (trixie), each
# installed with and without recommended packages. In each root (chroot, /proc, /sys and /dev
# bind-mounted): apt installs the .deb (the number of packages it brings and the time are
# printed), the programs answer --version and --help, velmora without a display prints its line
# and exits with status 1, velmora-ports runs, the udev rule is in place and the maintainer
# scripts behave with and without udev; then the test tools (xvfb, man-db, fontconfig, and udev
# on Debian 13) are installed, `man velmora` shows the page, udevadm verify (Debian 13) accepts
# the rule, the window's faces resolve to the package's fonts, the installed velmora talks to the
# installed instrument under the root's own Xvfb, and the package is purged without leaving a
# file behind.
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
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root: debootstrap, chroot and mounts"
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
cache=${VELMORA_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/roots}
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(sed -n 's|^URIs: *\([^ ]*/debian\)/*$|\1|p' "$sources" 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
address=${mirror#*://}
address=${address%%/*}
port=80
[ "${mirror%%://*}" != https ] || port=443
if ! timeout 20 bash -c "exec 3<>/dev/tcp/$address/$port" 2>/dev/null; then
  echo "SKIP: the mirror $mirror cannot be reached; the fresh roots were not tried"
  exit 77
fi

deb=${1:-}
[ -n "$deb" ] || deb=$(scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "no package: $deb"
deb=$(realpath "$deb")
version=$(dpkg-deb -f "$deb" Version)
artifacts=$(dirname "$deb")

source scripts/common.sh
source tests/packaging/installed_system.sh
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' >"$work/paths"

exec {stdout}>&1 {stderr}>&2
# The mounts made, to be undone newest first on every way out; the work folder (the roots) is
# removed only when none is left under it.
mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" ||
      echo "could not unmount ${mounts[i]}" >&2
  done
  mounts=()
}
# Ends the processes started in the current root: ours by pid, and any that a package's script
# left running inside it.
end_root_processes() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  pids=()
  [ -n "$root" ] || return 0
  # Again until none is found: apt may start a dpkg while the processes are looked through.
  local round found
  for round in 1 2 3 4 5 6 7 8 9 10; do
    found=0
    for pid in /proc/[0-9]*; do
      [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] || continue
      echo "ending ${pid#/proc/} ($(cat "$pid/comm" 2>/dev/null)), running in $root" >&2
      kill -KILL "${pid#/proc/}" 2>/dev/null || true
      found=1
    done
    [ $found -eq 1 ] || return 0
    sleep 0.1  # for the killed processes to be gone from /proc
  done
  echo "processes keep starting in $root" >&2
}
finish() {
  local status=$?
  # The trap may run while a command's output goes to a log.
  exec 1>&"$stdout" 2>&"$stderr"
  end_root_processes
  unmount_all
  if grep -qF " $work/" /proc/self/mounts; then
    echo "still mounted under $work, not removing it:" >&2
    grep -F " $work/" /proc/self/mounts >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit $status
}
trap finish EXIT
# Catching a signal ends the script through finish, which unmounts.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# root_tarball SUITE: the cached tarball of a freshly bootstrapped SUITE, made if missing.
root_tarball() {
  local suite=$1 tarball=$cache/$1-minbase.tar new
  find "$cache" -maxdepth 1 -name "$suite-minbase.tar" -mtime +30 -delete 2>/dev/null || true
  if [ ! -s "$tarball" ]; then
    mkdir -p "$cache"
    new=$work/bootstrap-$suite
    echo "== bootstrapping $suite from $mirror (once; kept in $tarball)" >&2
    debootstrap --variant=minbase "$suite" "$new" "$mirror" >"$work/debootstrap-$suite.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap-$suite.log" >&2; fail "debootstrap $suite"; }
    grep -qF " $new/" /proc/self/mounts && fail "debootstrap left mounts under $new"
    rm -f "$new/etc/apt/sources.list"
    cat >"$new/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    # No package's script starts a service inside the root.
    printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
    chmod 755 "$new/usr/sbin/policy-rc.d"
    rm -rf "$new"/var/cache/apt/archives/*.deb "$new"/var/lib/apt/lists/*
    tar -C "$new" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    rm -rf --one-file-system "$new"
  fi
  echo "$tarball"
}

# apt_in_root ARGUMENTS...: apt-get in the root, waited for so that a signal to this script ends
# it at once: the trap then ends what runs in the root before unmounting.
apt_in_root() {
  local pid
  system_command env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=60 "$@"
  "${cmd[@]}" </dev/null &
  pid=$!
  wait "$pid"
}

# bind SOURCE TARGET: a bind mount, private to this root, undone by unmount_all.
bind() {
  mkdir -p "$2"
  mount --rbind "$1" "$2" || fail "cannot bind-mount $1 into the root: chroot tests need root"
  mounts+=("$2")
  mount --make-rslave "$2"
}

# The maintainer scripts where udev runs and where it does not, each row: the case, what of udevd
# is there (no: no /run/udev; data: /run/udev without udevd's control socket; runs: the socket),
# the udevadm on PATH (none, one that works, one that fails), the script and its arguments, the
# udevadm calls expected (";" between them). Every row must end with status 0: a package's
# installation never fails for want of udev.
maintainer_script_cases=(
  "chroot without udev|no|none|postinst configure|"
  "udev installed, not running|no|works|postinst configure|"
  "udev data left, udevd not running|data|works|postinst configure|"
  "udev running|runs|works|postinst configure|control --reload-rules;trigger --subsystem-match=tty --action=change"
  "udev running, udevadm failing|runs|fails|postinst configure|control --reload-rules;trigger --subsystem-match=tty --action=change"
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
  bind /proc "$root/proc"
  bind /sys "$root/sys"
  bind /dev "$root/dev"
  # Downloaded packages and lists, kept between runs.
  mkdir -p "$cache/$suite-archives/partial" "$cache/$suite-lists/partial"
  bind "$cache/$suite-archives" "$root/var/cache/apt/archives"
  bind "$cache/$suite-lists" "$root/var/lib/apt/lists"
  cp "$deb" "$root/tmp/velmora.deb"

  apt_in_root update >"$work/$name-update.log" 2>&1 ||
    { cat "$work/$name-update.log" >&2; fail "$name: apt-get update"; }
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

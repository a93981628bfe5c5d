# shellcheck shell=bash
# Sourced by the scripts that work in fresh minimal Debian roots (fresh_roots.sh,
# debian13_source.sh) from the top of the source tree: the mirror this machine's apt uses, the
# cache of bootstrapped roots and of their downloaded packages and lists, a mount namespace of
# the script's own, bind mounts into a root, the end of what runs in a root, and a cleanup that
# runs to its end once started. roots_cleanup_on_exit, after scripts/common.sh and
# installed_system.sh, takes over their cleanup; `root` is the root in use, or empty.

fail() { echo "FAIL: $*" >&2; exit 1; }

# private_mounts SCRIPT ARGUMENTS...: runs SCRIPT again (same pid: unshare execs it) in a mount
# namespace of its own, unless this process is that run already. No mount made there reaches the
# host, and the kernel undoes them all when the last process in it ends, however it ends: after
# SIGKILL too, nothing is left mounted under the work folder. Needs root.
private_mounts() {
  [ "${VELMORA_PRIVATE_MOUNTS:-}" != "$$" ] || return 0
  command -v unshare >/dev/null || fail "unshare is missing: scripts/install-deps.sh installs it"
  export VELMORA_PRIVATE_MOUNTS=$$
  exec unshare --mount --propagation private -- "$BASH" "$@"
}

cache=${VELMORA_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/roots}
mirror=$(sed -n 's|^URIs: *\([^ ]*/debian\)/*$|\1|p' /etc/apt/sources.list.d/debian.sources \
  2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

# mirror_fail MESSAGE...: ends the script as skipped (status 77) where the mirror cannot be
# reached at all, for then no root can be made or brought up to date; else as failed.
mirror_fail() {
  local address=${mirror#*://} port=80
  address=${address%%/*}
  [ "${mirror%%://*}" != https ] || port=443
  if ! timeout 20 bash -c "exec 3<>/dev/tcp/$address/$port" 2>/dev/null; then
    echo "SKIP: the mirror $mirror cannot be reached ($*)"
    exit 77
  fi
  fail "$@"
}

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

# bind SOURCE TARGET: a bind mount, private to this root, undone by unmount_all.
bind() {
  mkdir -p "$2"
  mount --rbind "$1" "$2" || fail "cannot bind-mount $1 into the root: chroot tests need root"
  mounts+=("$2")
  mount --make-rslave "$2"
}

# bind_system_folders: /proc, /sys and /dev of this machine in the root, and the cache's
# downloaded packages and lists of SUITE, kept between runs.
bind_system_folders() {
  local suite=$1
  bind /proc "$root/proc"
  bind /sys "$root/sys"
  bind /dev "$root/dev"
  mkdir -p "$cache/$suite-archives/partial" "$cache/$suite-lists/partial"
  bind "$cache/$suite-archives" "$root/var/cache/apt/archives"
  bind "$cache/$suite-lists" "$root/var/lib/apt/lists"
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

# roots_finish: the cleanup on every way out. Once it has begun, further signals are ignored,
# so that a second Ctrl+C or a second TERM (as a CI cancel sends) cannot cut it short.
roots_finish() {
  local status=$?
  trap '' INT TERM HUP
  # The trap may run while a command's output goes to a log.
  exec 1>&"$roots_stdout" 2>&"$roots_stderr"
  end_root_processes
  unmount_all
  if grep -qF " $work/" /proc/self/mounts; then
    echo "still mounted under $work, not removing it:" >&2
    grep -F " $work/" /proc/self/mounts >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
roots_cleanup_on_exit() {
  exec {roots_stdout}>&1 {roots_stderr}>&2
  trap roots_finish EXIT
  # A signal ends the script through roots_finish; the handler first ignores any signal that
  # follows, before the cleanup has begun.
  trap 'trap "" INT TERM HUP; exit 130' INT
  trap 'trap "" INT TERM HUP; exit 143' TERM HUP
}

# root_tarball SUITE: the cached tarball of a freshly bootstrapped SUITE, made if missing or
# older than 30 days.
root_tarball() {
  local suite=$1 tarball=$cache/$1-minbase.tar new
  find "$cache" -maxdepth 1 -name "$suite-minbase.tar" -mtime +30 -delete 2>/dev/null || true
  if [ ! -s "$tarball" ]; then
    mkdir -p "$cache"
    new=$work/bootstrap-$suite
    echo "== bootstrapping $suite from $mirror (once; kept in $tarball)" >&2
    debootstrap --variant=minbase "$suite" "$new" "$mirror" >"$work/debootstrap-$suite.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap-$suite.log" >&2; mirror_fail "debootstrap $suite"; }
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
    tar -C "$new" -cf "$tarball.part.$$" . && mv "$tarball.part.$$" "$tarball"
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

#!/usr/bin/env bash
# fresh_roots.sh ended by signals while a root is mounted in it: two SIGINTs (Ctrl+C twice), two
# SIGTERMs (as a CI cancel sends), SIGINT then SIGTERM, SIGHUP twice, and SIGKILL. The second
# signal is sent as soon as the cleanup says that it is ending what runs in the root. The root
# is a small one made here (a shell, env, and an apt-get that marks its start and then waits for
# ever), kept where the script takes its cached roots, so neither the mirror nor a package build
# is needed. This machine's mount table must show nothing under the script's work folder while
# the root is up and after the script has ended; after a signal that can be caught, the script
# ends with 130 or 143, its work folder is gone and nothing runs in the root.
# Needs root: exits with 77 (skipped) without.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -eq 0 ] || { echo "SKIP: mounts and chroot need root"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-signals.XXXXXX")
script_pid=
failures=0
check() {
  local what=$1
  shift
  "$@" || { echo "FAIL: $what" >&2; failures=$((failures + 1)); }
}

# Mount points under FOLDER in this machine's mount table, deepest first.
mounts_under() {
  awk -v prefix="$1/" 'index($5, prefix) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
no_mounts_under() {
  local left
  left=$(mounts_under "$1")
  [ -z "$left" ] || { echo "mounted under $1:" >&2; echo "$left" >&2; return 1; }
}
processes_in() {
  local pid found=1
  for pid in /proc/[0-9]*; do
    [[ $(readlink "$pid/root" 2>/dev/null) == "$1"* ]] || continue
    echo "${pid#/proc/}"
    found=0
  done
  return $found
}
no_processes_in() { ! processes_in "$1" >/dev/null; }

# What a failing run leaves (an old script's mounts, processes in the root) is undone here, so
# that removing the scratch folder never reaches into this machine's /dev.
clean_up() {
  local pid mount
  [ -z "$script_pid" ] || { kill -KILL "$script_pid" 2>/dev/null || true; }
  [ -z "$script_pid" ] || wait "$script_pid" 2>/dev/null || true
  script_pid=
  for pid in $(processes_in "$scratch/" || true); do kill -KILL "$pid" 2>/dev/null || true; done
  for mount in $(mounts_under "$scratch"); do umount -l "$mount" 2>/dev/null || true; done
  if [ -z "$(mounts_under "$scratch")" ]; then
    rm -rf --one-file-system "$scratch/tmp"
  fi
}
trap 'clean_up; [ -z "$(mounts_under "$scratch")" ] && rm -rf --one-file-system "$scratch"' EXIT

# wait_until SECONDS COMMAND...: until COMMAND succeeds; fails after SECONDS, or at once if the
# script under test has ended.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    kill -0 "$script_pid" 2>/dev/null || { echo "the script ended first" >&2; return 1; }
    [ $SECONDS -lt $deadline ] || { echo "timed out waiting for: $*" >&2; return 1; }
    sleep 0.02
  done
}

# The root: env and a shell with the libraries they load, and the apt-get the script runs first.
fake=$scratch/fake-root
mkdir -p "$fake/usr/bin" "$fake/bin" "$fake/tmp"
for program in /usr/bin/env "$(readlink -f /bin/sh)"; do
  for file in $(ldd "$program" | grep -o '/[^ ]*'); do
    mkdir -p "$fake$(dirname "$file")"
    cp -L "$file" "$fake$file"
  done
done
cp /usr/bin/env "$fake/usr/bin/env"
cp "$(readlink -f /bin/sh)" "$fake/bin/sh"
# Opening a FIFO that nobody writes waits until the process is killed.
printf '#!/bin/sh\n: >/tmp/apt-started\nread -r line </tmp/never-written\n' >"$fake/usr/bin/apt-get"
chmod 755 "$fake/usr/bin/apt-get"
mkfifo "$fake/tmp/never-written"
cache=$scratch/cache
mkdir -p "$cache"
tar -C "$fake" -cf "$cache/trixie-minbase.tar" .

# A package with a version and no files.
mkdir -p "$scratch/deb/DEBIAN"
printf '%s\n' "Package: velmora" "Version: 1.0.0" "Architecture: all" \
  "Maintainer: Korvane <velmora@korvane.invalid>" "Description: a package with no files" \
  >"$scratch/deb/DEBIAN/control"
dpkg-deb -Zgzip --build "$scratch/deb" "$scratch/velmora.deb" >/dev/null

# Each row: the first signal, the second (or none), the status the script must end with.
rows=(
  "INT INT 130"
  "TERM TERM 143"
  "INT TERM 130"
  "HUP HUP 143"
  "KILL none 137"
)
set -m  # a job of its own, so that the script's SIGINT is not ignored as a background job's is
for row in "${rows[@]}"; do
  read -r first second expected <<<"$row"
  echo "== $first then $second"
  mkdir -p "$scratch/tmp"
  TMPDIR=$scratch/tmp VELMORA_ROOTS_CACHE=$cache \
    tests/packaging/fresh_roots.sh "$scratch/velmora.deb" trixie-without \
    >"$scratch/out.log" 2>"$scratch/err.log" &
  script_pid=$!
  if ! wait_until 30 compgen -G "$scratch/tmp/velmora.*/trixie-without-recommends/tmp/apt-started" \
    >/dev/null; then
    cat "$scratch/out.log" "$scratch/err.log" >&2
    echo "FAIL: $row: the root never came up" >&2
    failures=$((failures + 1))
    clean_up
    continue
  fi
  work=$(compgen -G "$scratch/tmp/velmora.*")
  check "$row: the root's mounts are seen outside the script" no_mounts_under "$work"

  kill -s "$first" "$script_pid"
  if [ "$second" != none ]; then
    wait_until 10 grep -q '^ending .*running in ' "$scratch/err.log" || true
    kill -s "$second" "$script_pid" 2>/dev/null || true
  fi
  status=0
  wait "$script_pid" || status=$?
  script_pid=
  check "$row: the script ended with $status, not $expected" [ "$status" -eq "$expected" ]
  check "$row: mounts left behind" no_mounts_under "$scratch"
  if [ "$first" != KILL ]; then
    check "$row: the work folder is left behind" [ ! -e "$work" ]
    check "$row: processes left running in the root" no_processes_in "$work/"
  fi
  [ $failures -eq 0 ] || cat "$scratch/err.log" >&2
  clean_up
done
[ $failures -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "fresh_roots.sh leaves no mount, folder or process behind after ${#rows[@]} ways of ending"

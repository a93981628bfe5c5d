#!/usr/bin/env bash
# The README's two commands on a fresh minimal Debian 13 (trixie), as a new user runs them: in a
# root bootstrapped from the mirror (cached as fresh_roots.sh caches it, with the downloaded
# packages and lists), a user with sudo clones COMMIT (default: HEAD) into their home folder and
# runs scripts/run.sh (which installs what is missing, builds the demo and, with no display,
# runs it under Xvfb and writes a screenshot: it must show the instrument's red answer) and
# then scripts/test.sh (builds everything and runs the whole suite, which must pass; the tests
# that cannot run in a chroot say so and are skipped). Each phase's seconds are printed.
# Usage: debian13_source.sh [COMMIT]. CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when
# set, are handed to the user's commands.
# Needs root. Runs in a mount namespace of its own (tests/packaging/roots.sh). Exits with 77
# (skipped) only where the mirror cannot be reached at all.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/packaging/roots.sh
[ "$(id -u)" -eq 0 ] || fail "needs root: debootstrap, chroot and mounts"
private_mounts tests/packaging/debian13_source.sh "$@"
for tool in debootstrap chroot mount umount tar git convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}") || fail "no such commit: ${1:-HEAD}"

source scripts/common.sh
source tests/packaging/installed_system.sh
roots_cleanup_on_exit

suite=trixie
user=newcomer
home=/home/$user
phase_start=$SECONDS
phase() {
  echo "   $(printf '%4d s' $((SECONDS - phase_start)))  $*"
  phase_start=$SECONDS
}

tarball=$(root_tarball "$suite")
root=$work/$suite-source
mkdir -p "$root"
tar -C "$root" -xf "$tarball"
bind_system_folders "$suite"
apt_in_root update >"$work/update.log" 2>&1 ||
  { cat "$work/update.log" >&2; mirror_fail "apt-get update in the $suite root"; }
# A new user's machine: an account of their own, with sudo, which the installers use; without a
# password, for no one is there to type it.
apt_in_root -y --no-install-recommends install sudo >"$work/sudo.log" 2>&1 ||
  { tail -n 30 "$work/sudo.log" >&2; fail "apt-get install sudo"; }
# The machine's name resolves, as an installed system's does (sudo asks for it).
echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
in_root useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"
phase "a fresh $suite root with the user $user"

# A clone, not a copy of this tree: only what is committed, and no build tree. Objects are
# copied rather than linked, so that handing them to the user leaves this repository's alone.
checkout=$root$home/velmora
git clone --quiet --no-local --no-checkout "$PWD" "$checkout"
git -C "$checkout" cat-file -e "$commit" 2>/dev/null || git -C "$checkout" fetch -q "$PWD" "$commit"
git -C "$checkout" checkout --quiet --detach "$commit"
in_root chown -R "$user:$user" "$home/velmora"
phase "cloned $(git log -1 --format='%h %s' "$commit" | cut -c1-70)"

# as_user COMMAND: COMMAND in the user's checkout, with a login's environment and no display.
as_user() {
  local passed=()
  [ -z "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] ||
    passed+=("CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL")
  [ -z "${CTEST_PARALLEL_LEVEL:-}" ] || passed+=("CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL")
  system_command runuser -u "$user" -- env -C "$home/velmora" HOME="$home" USER="$user" \
    LOGNAME="$user" SHELL=/bin/bash "${passed[@]}" bash -c "$1"
  "${cmd[@]}" </dev/null &
  pids+=($!)
  wait $!
}

# The logs and the screenshot are kept where the package's checks keep theirs.
artifacts=$(mkdir -p build-package && cd build-package && pwd)
status=0
as_user scripts/run.sh >"$work/run.log" 2>&1 || status=$?
cp "$work/run.log" "$artifacts/debian13-run.log"
grep -E '^(Installing|Not found)' "$work/run.log" | cut -c1-200 || true
[ $status -eq 0 ] || { tail -n 40 "$work/run.log" >&2; fail "scripts/run.sh exits with $status"; }
screenshot=$checkout/build/velmora-demo.png
[ -s "$screenshot" ] || fail "scripts/run.sh wrote no screenshot"
red=$(convert "$screenshot" -alpha off -fuzz 25% -fill black +opaque '#ff0000' -fill white \
  -opaque '#ff0000' -format '%[fx:round(mean*w*h)]' info:)
[ "$red" -gt 200 ] || fail "the demo's screenshot shows no answer: $red red pixels"
cp "$screenshot" "$artifacts/debian13-demo.png"
phase "scripts/run.sh: the demo's conversation, $red red pixels of answers" \
  "(build-package/debian13-demo.png)"

status=0
as_user scripts/test.sh >"$work/test.log" 2>&1 || status=$?
cp "$work/test.log" "$artifacts/debian13-test.log"
[ $status -eq 0 ] || { grep -vE '^ *(Start|[0-9]+/[0-9]+ Test)' "$work/test.log" | tail -n 60 >&2; }
[ $status -eq 0 ] || fail "scripts/test.sh exits with $status"
grep -E '^[0-9]+% tests passed' "$work/test.log"
# The tests that could not run in the root, as ctest lists them.
sed -n '/^The following tests did not run:/,/^$/p' "$work/test.log"
phase "scripts/test.sh: built and ran the suite"
echo "the README's commands pass on a fresh Debian 13 from a clean checkout of ${commit:0:10}"

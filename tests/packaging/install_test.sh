#!/usr/bin/env bash
# The Debian package on this machine: builds it (scripts/package.sh), checks it with lintian
# (no errors, no warnings), installs it with apt, runs the installed /usr/bin/velmora under a
# private Xvfb against the installed velmora-instrument (types ID and Enter with real X key
# events; the instrument must receive "ID" and the window must show red answer text on its
# screen), then velmora-m314 (it must set the instrument's line through its own library), then
# purges the package and checks that none of its files is left. Before the programs run, the
# udev rule must be installed and each face the window asks for must resolve to the family of
# the fonts the package depends on.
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
source tests/packaging/installed_system.sh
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

check_udev_rule
check_fonts

echo "== the installed velmora under Xvfb"
start_system_xvfb
start_installed velmora 'Korvane Velmora'
conversation "$PWD/build-package/installed-velmora.png"
echo "the instrument received ID; the answer is red on the screen" \
  "(screenshot: build-package/installed-velmora.png)"
stop_app

echo "== the installed velmora-m314 under Xvfb"
start_installed velmora-m314 'Korvane Velmora \(m314\)'
echo "velmora-m314 set the instrument's line through the installed Pellanox.DLL"
stop_app

echo "== purging"
purge
installed=0
check_purged "$work/paths"

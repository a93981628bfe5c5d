#!/usr/bin/env bash
# Cross-builds the device link's Windows binding with mingw-w64 and runs its tests under Wine:
# the windows-x86_64 preset under wine64, then windows-i686 under wine32. Installs nothing
# (tests/windows/install-deps.sh does). Exits 77 with a message, and runs no leg, only when Wine
# cannot start here.
# Usage: tests/windows/run.sh [x86_64] [i686]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/../.."
legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=(x86_64 i686)

prefix_arch() {
  case $1 in
    x86_64) echo win64 ;;
    i686) echo win32 ;;
    *) echo "unknown leg $1 (x86_64 or i686)" >&2; return 2 ;;
  esac
}

# Wine's own command interpreter is the smallest program that shows Wine starts; the first start
# creates the leg's prefix, both legs' at the same time.
checks=()
for leg in "${legs[@]}"; do
  mkdir -p "build-windows-$leg"
  tests/windows/wine-run.sh "$(prefix_arch "$leg")" "$PWD/build-windows-$leg/wineprefix" \
    cmd /c exit 0 >"build-windows-$leg/wine-check.log" 2>&1 &
  checks+=($!)
done
for i in "${!legs[@]}"; do
  if ! wait "${checks[$i]}"; then
    log=build-windows-${legs[$i]}/wine-check.log
    echo "SKIP: Wine ($(prefix_arch "${legs[$i]}")) cannot start here: $(cat "$log")" >&2
    exit 77
  fi
done

for leg in "${legs[@]}"; do
  preset=windows-$leg
  start=$SECONDS
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: binding tests under Wine ($(prefix_arch "$leg"))"
  status=0
  ctest --preset "$preset" || status=$?
  WINEPREFIX=$PWD/build-$preset/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ $status -eq 0 ] || exit $status
  echo "== $preset: passed in $((SECONDS - start)) s"
done

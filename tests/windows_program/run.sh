#!/usr/bin/env bash
# The two programs for Windows x86_64, from scratch to the zip, and their test under Wine:
# Qt for mingw-w64 from its cache (scripts/build-qt-mingw.sh builds it the first time, about 3
# minutes on 10 cores, 10 on 2), the windows-x86_64-program preset with warnings as errors, the
# zip (cpack -G ZIP), then windows_programs_under_wine. Installs nothing. Exits 77 with a
# message, and builds nothing, only when Wine cannot start here.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
[ -x /usr/lib/wine/wine64 ] || { echo "SKIP: wine64 is not installed" >&2; exit 77; }
check=$(mktemp -d)
trap 'WINEPREFIX=$check/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$check"' EXIT
tests/windows/wine-run.sh win64 "$check/prefix" cmd /c exit 0 >"$check/log" 2>&1 ||
  { echo "SKIP: Wine (win64) cannot start here: $(tail -n 1 "$check/log")" >&2; exit 77; }

qt=$(scripts/build-qt-mingw.sh | tail -n 1)
preset=windows-x86_64-program
echo "== $preset: configure and build against $qt"
cmake --preset $preset -DVELMORA_QT_MINGW_DIR="$qt" >/dev/null
cmake --build --preset $preset
(cd build-$preset && cpack -G ZIP | tail -n 1)
echo "== $preset: both programs and the unpacked zip under Wine"
ctest --preset $preset | tee "$check/ctest.log"
if grep -q "(Skipped)" "$check/ctest.log"; then
  echo "SKIP: the Windows programs' test could not run Wine here" >&2
  exit 77
fi
echo "== $preset: passed in $((SECONDS - start)) s"

#!/usr/bin/env bash
# Runs one Windows program under Wine, in a prefix of its own: the cross builds' emulator.
# Usage: wine-run.sh win64|win32 PREFIX PROGRAM.exe [ARGUMENTS...]
# The first run creates the prefix (wineboot, about half a minute); runs that start at the same
# time wait for it. No display is used: the programs are console programs.
set -euo pipefail
arch=$1 prefix=$2
shift 2

case $arch in
    win64) loader=/usr/lib/wine/wine64 ;;
    win32) loader=/usr/lib/wine/wine ;;
    *) echo "wine-run.sh: unknown prefix architecture $arch" >&2; exit 2 ;;
esac
if [[ ! -x $loader ]]; then
    echo "wine-run.sh: $loader is missing (tests/windows/install-deps.sh installs it)" >&2
    exit 2
fi

# Wine's error messages stay on: a program that dies inside Wine, before its own output is
# flushed, leaves them as the only word of why. ctest shows a test's output only when it fails.
export WINEARCH=$arch WINEPREFIX=$prefix WINELOADER=$loader WINEDEBUG=fixme-all
# No Mono or Gecko: the prefix needs neither, and nothing may be fetched.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
if [[ ! -f $prefix/system.reg ]]; then
    (
        flock 9
        if [[ ! -f $prefix/system.reg ]]; then
            "$loader" wineboot -i >/dev/null 2>&1 || true
            /usr/lib/wine/wineserver -w
        fi
    ) 9>"$prefix.lock"
fi
exec "$loader" "$@"

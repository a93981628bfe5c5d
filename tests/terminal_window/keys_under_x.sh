#!/usr/bin/env bash
# Runs the real-key tests (RealKeysTest.cpp) on a private Xvfb: the Keys rows under the "us"
# layout, then the DeadKeys rows under "us" variant "intl", whose dead keys compose.
# Usage: keys_under_x.sh TEST_BINARY. Exits 77 (skipped) where Xvfb, xdotool or setxkbmap is
# missing.
set -euo pipefail
binary=$1
for tool in Xvfb xdotool setxkbmap; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../../scripts/common.sh"
start_xvfb
# Composing follows the locale; a UTF-8 one has the usual dead-key table.
export LC_ALL=C.UTF-8

setxkbmap -display "$DISPLAY" us
"$binary" --gtest_filter='Us/Keys.*'
setxkbmap -display "$DISPLAY" us -variant intl
# Some X server builds answer the request for a new layout without taking it (seen with
# Debian 12's Xvfb 2:21.1.7-3+deb12u13: setxkbmap succeeds, the layout stays "us"). Without the
# intl layout there are no dead keys to test: say so rather than fail on the server.
if ! setxkbmap -display "$DISPLAY" -query | grep -Eq '^variant: +intl$'; then
  echo "skipped: the X server did not take the us intl layout; the Us rows passed, the dead-key rows were not run"
  exit 77
fi
"$binary" --gtest_filter='UsIntl/DeadKeys.*'

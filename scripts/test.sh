#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds, and runs the whole test suite headless.
# Usage: scripts/test.sh [preset] [ctest arguments...]   (presets: default, werror,
#   release-werror, sanitize)
#   scripts/test.sh default -j4 -R Ring    only the tests whose names match Ring, 4 at a time
# CTEST_PARALLEL_LEVEL sets how many tests run at once (the preset's own number otherwise);
# a -j among the arguments wins over both.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  preset=$1
  shift
fi
# On a fresh machine, the packages first; each installer looks, and installs (and says) only
# what is missing, so on a machine set up already (CI installs in a step of its own) this
# changes nothing.
scripts/install-deps.sh
tests/qemu/install-deps.sh  # the test on the kernel's FTDI driver under QEMU
scripts/build.sh "$preset"
jobs=()
[ -z "${CTEST_PARALLEL_LEVEL:-}" ] || jobs=(-j "$CTEST_PARALLEL_LEVEL")
ctest --preset "$preset" "${jobs[@]}" "$@"

#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds, and runs the whole test suite headless.
# Usage: scripts/test.sh [preset]   (presets: default, werror, sanitize)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/install-deps.sh
tests/qemu/install-deps.sh  # the test on the kernel's FTDI driver under QEMU
scripts/build.sh "$preset"
ctest --preset "$preset"

#!/usr/bin/env bash
# Runs the scaled-window test (ScaledWindowTest.cpp) on a private Xvfb through Qt's X11
# platform at the scale factors a desktop sets, 1, 1.5 and 2, so that its screenshots show the
# window as an X11 desktop does. Usage: scaled_under_x.sh TEST_BINARY. Exits 77 (skipped) where
# Xvfb is missing.
set -euo pipefail
binary=$1
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is not installed"; exit 77; }
source "$(dirname "$0")/../../scripts/common.sh"
start_xvfb
for scale in 1 1.5 2; do
  echo "== QT_SCALE_FACTOR=$scale on X11"
  QT_SCALE_FACTOR=$scale "$binary"
done

#!/usr/bin/env bash
# Renders the application icon (icon.svg) at the hicolor theme's sizes into icons/. The PNGs
# are kept in the repository, so building needs no SVG renderer; run this after changing
# icon.svg. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  dir=icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --format png --output "$dir/velmora.png" icon.svg
done
# The scalable icon is icon.svg itself, installed under the name velmora.svg.

#!/usr/bin/env bash
# Renders the application icon (icon.svg) at the hicolor theme's sizes into icons/. The PNGs
# and icon.ico are kept in the repository, so building needs no SVG renderer; run this after
# changing icon.svg. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  dir=icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --format png --output "$dir/velmora.png" icon.svg
done
# The scalable icon is icon.svg itself, installed under the name velmora.svg.

# The Windows programs' icon resource: the same PNGs in one .ico, each entry a PNG as Windows
# Vista and later read them.
python3 - icon.ico 16 24 32 48 64 128 256 <<'PYTHON'
import struct, sys
sizes = [int(size) for size in sys.argv[2:]]
images = [open(f"icons/hicolor/{s}x{s}/apps/velmora.png", "rb").read() for s in sizes]
offset = 6 + 16 * len(images)
header = struct.pack("<HHH", 0, 1, len(images))
entries = b""
for size, png in zip(sizes, images):
    edge = size if size < 256 else 0  # 0 stands for 256
    entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
with open(sys.argv[1], "wb") as ico:
    ico.write(header + entries + b"".join(images))
PYTHON

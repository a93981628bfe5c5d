#!/usr/bin/env bash
# Installs the Debian 12 or 13 packages that one kind of work needs, those that are missing.
# Usage: scripts/install-deps.sh [build|test|dev]
#   build  building the shipped programs and the Debian package (scripts/package.sh)
#   test   that, and running the demo and the test suite (the default: scripts/run.sh, test.sh)
#   dev    that, and a contributor's and CI's tools: clang-format and clang-tidy of LLVM 14, the
#          version .clang-format and .clang-tidy are written for, clang with libFuzzer for the
#          fuzz targets, lintian for the package, debootstrap for the fresh roots
# A package this release does not have is named, and the others are installed all the same.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

build=(
  build-essential cmake ninja-build pkg-config file dpkg-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libegl-dev libxkbcommon-dev
)
test=(
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core
  libxcb1-dev xvfb xauth xdotool x11-utils x11-xkb-utils imagemagick
  qt6-wayland weston
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
  groff-base man-db desktop-file-utils appstream  # the installed files' checks
  fuse3 libfuse3-dev  # a stalled file system for the busy-port test
  debootstrap  # fresh_roots.sh, which a test ends by signals
)
dev=(
  clang-format-14 clang-tidy-14 clang libclang-rt-14-dev
  lintian
)

case "${1:-test}" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  dev) packages=("${build[@]}" "${test[@]}" "${dev[@]}") ;;
  *) echo "Usage: scripts/install-deps.sh [build|test|dev]" >&2; exit 2 ;;
esac
install_missing "${packages[@]}"

#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, if any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libegl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-tidy
  fonts-liberation fonts-dejavu-core
  libxcb1-dev xvfb xauth xdotool x11-utils x11-xkb-utils imagemagick
  qt6-wayland weston
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
  file groff-base desktop-file-utils appstream lintian dpkg-dev  # installing and packaging
  fuse3 libfuse3-dev  # a stalled file system for the busy-port test
  debootstrap  # fresh Debian roots for the package (tests/packaging/fresh_roots.sh)
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
# Another apt or dpkg (unattended-upgrades, a second installer) may hold the lock: wait for it.
apt_get() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"
}
echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

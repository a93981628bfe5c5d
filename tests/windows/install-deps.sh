#!/usr/bin/env bash
# Installs what the Windows binding tests need on Debian 12, if any is missing: the mingw-w64
# cross compilers for x86_64 and i686 (POSIX thread model), Debian's GoogleTest sources to build
# for the target, and Wine for both (wine64, and wine32 from the i386 architecture, which is
# added when it is not there yet). For the Windows programs also: what builds Qt from Debian's
# source (dpkg-dev, perl, the installed Qt's host tools), and what their test under Wine uses
# (Xvfb, ImageMagick's import, unzip, python3, and fonts-liberation2's .deb, kept in
# ~/.cache/velmora/fonts). Non-interactive; uses sudo when not root.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest
  wine wine64 wine32:i386
  dpkg-dev perl qt6-base-dev qt6-base-dev-tools  # scripts/build-qt-mingw.sh
  xvfb imagemagick unzip python3  # tests/windows_program
)

# Liberation Sans 2 for the Wine prefixes of tests/windows_program only: Debian 12's 1.07 loses
# the capital I at the frames' size in Wine's rasterizer. Kept as the .deb, not installed, so
# that the Linux side's fonts stay as they are.
fonts_cache=${VELMORA_FONTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/fonts}
if ! ls "$fonts_cache"/fonts-liberation2_*.deb >/dev/null 2>&1; then
  mkdir -p "$fonts_cache"
  (cd "$fonts_cache" && apt-get download -q -o APT::Sandbox::User="$(id -un)" fonts-liberation2 \
    >/dev/null) ||
    echo "fonts-liberation2 could not be downloaded: the Wine screenshots keep Liberation Sans 1.07"
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "Windows binding test dependencies installed"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386

# Waits for another installer's lock, and names a package the release does not have.
source "$(dirname "$0")/../../scripts/apt.sh"
install_missing "${missing[@]}"

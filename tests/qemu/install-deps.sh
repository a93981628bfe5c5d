#!/usr/bin/env bash
# Installs what the qemu_ftdi_driver test needs on Debian 12 or 13: QEMU's x86 system emulator,
# a static busybox for the guest, cpio and xz for its initramfs, and the static C and C++
# libraries for the guest program (of the release's default g++: scripts/apt.sh). The program's
# part runs in the guest on the host's own root file system, so the host also needs what that
# part uses there: Xvfb, xdotool, D-Bus, AT-SPI with its Python binding, and udev for the rule's
# check. Also makes sure apt can name the kernel package that the test fetches (it needs the
# package lists). Non-interactive; uses sudo when not root; waits for another apt or dpkg to
# finish instead of failing; names a package the release does not have. Says nothing and
# changes nothing when all is there already.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/apt.sh

packages=(qemu-system-x86 busybox-static cpio xz-utils libc6-dev libstdc++-12-dev
    xvfb xauth xdotool dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi udev)

kernel_known() {
    apt-cache depends linux-image-amd64 2>/dev/null | grep -q 'Depends: linux-image-[0-9]'
}

missing_packages "${packages[@]}"
if ((${#missing[@]} > 0)); then
    install_missing "${packages[@]}"
elif ! kernel_known; then
    apt_get update -q
fi

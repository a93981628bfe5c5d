#!/usr/bin/env bash
# Installs what the qemu_ftdi_driver test needs on Debian 12: QEMU's x86 system emulator, a
# static busybox for the guest, cpio and xz for its initramfs, and the static C and C++
# libraries for the guest program. The program's part runs in the guest on the host's own
# root file system, so the host also needs what that part uses there: Xvfb, xdotool, D-Bus,
# AT-SPI with its Python binding, and udev for the rule's check. Also makes sure apt can name
# the kernel package that the test fetches (it needs the package lists). Non-interactive;
# uses sudo when not root; waits for another apt or dpkg to finish instead of failing. Says
# nothing and changes nothing when all is there already.
set -euo pipefail

packages=(qemu-system-x86 busybox-static cpio xz-utils libc6-dev libstdc++-12-dev
    xvfb xauth xdotool dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi udev)
# Another apt or dpkg (an unattended upgrade, a second installer) may hold the lock a while.
apt_wait=(-o DPkg::Lock::Timeout=300)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done

sudo=
((EUID == 0)) || sudo=sudo
export DEBIAN_FRONTEND=noninteractive

kernel_known() {
    apt-cache depends linux-image-amd64 2>/dev/null | grep -q 'Depends: linux-image-[0-9]'
}

if ((${#missing[@]} > 0)) || ! kernel_known; then
    $sudo apt-get "${apt_wait[@]}" update -q
fi
if ((${#missing[@]} > 0)); then
    $sudo apt-get "${apt_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
    echo "qemu test dependencies installed: ${missing[*]}"
fi

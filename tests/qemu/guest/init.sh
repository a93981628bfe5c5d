#!/bin/busybox sh
# PID 1 of the test guest: brings up USB and ftdi_sio, waits for the emulated converter's tty
# and runs the check. Whatever happens, the machine powers off so that QEMU exits.
/bin/busybox --install -s /bin
export PATH=/bin

say() { echo "VELMORA-QEMU INIT $*"; }

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

# modules/order lists the modules after everything they depend on.
while read -r module; do
    insmod "/modules/$module.ko" || say "FAIL insmod $module"
done < /modules/order

ftdi_tty() {
    for link in /sys/class/tty/*/device/driver; do
        [ "$(basename "$(readlink "$link")")" = ftdi_sio ] && return 0
    done
    return 1
}

# The converter shows up once the host has accepted QEMU's connection; 60 s is ample even
# for a loaded machine (it takes well under a second here).
tries=0
until ftdi_tty; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
        say "FAIL no tty bound to ftdi_sio"
        poweroff -f
    fi
    sleep 0.1
done
say "ftdi_sio tty ready"

# From here on kernel messages would cut into the check's console lines; the check reads the
# kernel log itself.
echo 1 > /proc/sys/kernel/printk
/qemu_guest_check
say "check exited with status $?"
poweroff -f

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

# The program's part runs the built programs with the host's own libraries, X server and
# tools: the host's root file system, read-only over 9p, its folders bound into a tmpfs root of
# the guest's own with this guest's kernel file systems and scratch space beside them. Nothing
# is mounted straight onto a folder of the 9p tree that the host keeps changing (its /proc,
# /tmp, /run): the guest drops such a folder's entry when it revalidates it, and whatever was
# mounted there with it. program.env names the build's folders and the rule file.
# shellcheck source=/dev/null
. /program.env
shared=/shared
root=/host
mkdir -p "$shared" "$root"
if mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot "$shared"; then
    mount -t tmpfs tmpfs "$root"
    for entry in "$shared"/*; do
        name=${entry##*/}
        case $name in proc | sys | dev | tmp | run) continue ;; esac
        if [ -L "$entry" ]; then
            ln -s "$(readlink "$entry")" "$root/$name"
        elif [ -d "$entry" ]; then
            mkdir "$root/$name" && mount -o bind "$entry" "$root/$name"
        fi
    done
    mkdir -p "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/run"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount -t devtmpfs devtmpfs "$root/dev"
    mkdir -p "$root/dev/pts" "$root/dev/shm"
    mount -t devpts devpts "$root/dev/pts"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t tmpfs tmpfs "$root/run"
    # A build or source tree in one of the folders left out above comes in on its own.
    for tree in "$VELMORA_BIN" "$VELMORA_TRACE" "$VELMORA_SOURCE"; do
        case $tree in
        /tmp/* | /run/*)
            mkdir -p "$root$tree" && mount -o bind "$shared$tree" "$root$tree"
            ;;
        esac
    done
    # Folders the host leaves alone while the test runs.
    for scratch in /var/tmp /var/lib/xkb /etc/udev/rules.d; do
        [ -d "$root$scratch" ] && mount -t tmpfs tmpfs "$root$scratch"
    done
    # udev reads only the project's rule from /etc, beside the system's own in /usr/lib.
    cp "$root$VELMORA_RULE" "$root/etc/udev/rules.d/"
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/tmp LANG=C.UTF-8 \
        /usr/bin/python3 -B "$VELMORA_SOURCE/tests/qemu/guest/program_check.py" \
        "$VELMORA_BIN" "$VELMORA_TRACE" "/etc/udev/rules.d/$(basename "$VELMORA_RULE")"
    say "program check exited with status $?"
else
    say "FAIL cannot mount the host's root file system over 9p"
    echo "VELMORA-QEMU DONE 0 1"
fi
poweroff -f

#!/usr/bin/env bash
# CTest's qemu_ftdi_driver: makes the guest, then hands over to the host driver, which boots
# it under QEMU with an emulated FT232 on the guest's USB bus and runs the check. Exits 77
# (skipped) where QEMU cannot run here or the kernel package cannot be had.
# Usage: run.sh WORK_DIR GUEST_PROGRAM HOST_DRIVER BIN_DIR TRACE_DIR
# BIN_DIR holds the built velmora, velmora-m314, velmora-ports and their libraries; TRACE_DIR the
# tracing FTD2XX.DLL and Pellanox.DLL. The guest sees them through the host's root file system.
# The guest kernel is fetched once into VELMORA_QEMU_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/velmora/qemu), which every build tree shares.
set -euo pipefail

work=$1
guest_program=$2
host_driver=$3
bin_dir=$(cd "$4" && pwd)
trace_dir=$(cd "$5" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
qemu="qemu-system-x86_64"

skip() {
    echo "SKIP: $*"
    exit 77
}

command -v "$qemu" >/dev/null || skip "$qemu is not installed (run tests/qemu/install-deps.sh)"

# KVM is not dependable on the machines this runs on; TCG boots in about ten seconds.
# The program's part needs room for Xvfb, the buses and Qt.
machine=(-machine "q35,accel=tcg" -cpu max -m 1024 -smp 1 -nodefaults -display none -no-reboot)
converter_bus=(-device "qemu-xhci,id=xhci")
# The host's root file system, read-only, for the programs and everything they use.
host_root=(-virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on")

# The same machine, paused and told to quit at once: whether QEMU can run it here at all.
if ! preflight=$(printf 'quit\n' | timeout 60 "$qemu" "${machine[@]}" -S -monitor stdio \
    "${converter_bus[@]}" -chardev "null,id=probe" -device "usb-serial,bus=xhci.0,chardev=probe" \
    "${host_root[@]}" 2>&1); then
    skip "QEMU cannot run the test machine here: $(tail -n 3 <<<"${preflight:-(no message)}")"
fi

# The program's part uses the host's own X server, buses and tools inside the guest.
for tool in Xvfb xdotool dbus-daemon dbus-send udevadm /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null ||
        { echo "FAIL: $tool is not installed (run tests/qemu/install-deps.sh)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    { echo "FAIL: python3-pyatspi is not installed (run tests/qemu/install-deps.sh)"; exit 1; }

kernels=${VELMORA_QEMU_CACHE:-${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/velmora/qemu}
if ! mkdir -p "$kernels" 2>/dev/null || [[ ! -w $kernels ]]; then
    echo "NOTE: cannot write the kernel cache $kernels; keeping the kernel in $work/kernel"
    kernels=$work/kernel
    mkdir -p "$kernels"
fi

mkdir -p "$work"
settings=$work/program.env
{
    printf 'VELMORA_BIN=%q\n' "$bin_dir"
    printf 'VELMORA_TRACE=%q\n' "$trace_dir"
    printf 'VELMORA_SOURCE=%q\n' "$source_dir"
    printf 'VELMORA_RULE=%q\n' "$source_dir/resources/udev/70-velmora.rules"
} >"$settings"

set +e
guest=$(bash "$here/prepare-guest.sh" "$work" "$guest_program" "$kernels" "$settings")
status=$?
set -e
((status == 77)) && skip "the guest cannot be made here (see above)"
((status == 0)) || { echo "FAIL: making the guest failed (status $status)"; exit 1; }
kernel=$(sed -n 1p <<<"$guest")
initramfs=$(sed -n 2p <<<"$guest")

run=$work/run
mkdir -p "$run"
rm -f "$run"/console.log "$run"/qemu-stderr.log "$run"/trace.log
socket=$run/converter.sock
((${#socket} < 100)) || socket=${TMPDIR:-/tmp}/velmora-qemu-$$.sock

# Without a trace backend the host cannot see what ftdi_sio asked the converter for.
trace=(-trace 'usb_serial_*' -D "$run/trace.log")
trace_file=$run/trace.log
events=$("$qemu" -trace help 2>/dev/null) || true
if ! grep -qx usb_serial_handle_control <<<"$events"; then
    echo "NOTE: this QEMU has no usb_serial trace events; the driver's requests go unchecked"
    trace=()
    trace_file=-
fi

echo "kernel: $kernel (cached in $kernels)"
exec "$host_driver" --socket "$socket" --console-log "$run/console.log" \
    --qemu-log "$run/qemu-stderr.log" --trace "$trace_file" --timeout 360 -- \
    "$qemu" "${machine[@]}" -kernel "$kernel" -initrd "$initramfs" \
    -append "console=ttyS0 panic=-1" \
    -chardev "stdio,id=console,signal=off" -serial chardev:console \
    "${converter_bus[@]}" -chardev "socket,id=ftdi,path=$socket,reconnect=1" \
    -device "usb-serial,bus=xhci.0,chardev=ftdi" "${host_root[@]}" "${trace[@]}"

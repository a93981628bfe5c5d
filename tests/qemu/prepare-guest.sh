#!/usr/bin/env bash
# Builds the guest: the stock Debian kernel (fetched once and kept in KERNEL_CACHE, shared by
# every build tree) and, in WORK_DIR, an initramfs with busybox, the USB, ftdi_sio, virtio and
# 9p modules, init.sh, the check program and PROGRAM_SETTINGS (a file of shell assignments
# that init.sh reads for the program's part).
# Usage: prepare-guest.sh WORK_DIR GUEST_PROGRAM KERNEL_CACHE PROGRAM_SETTINGS
# Prints the kernel and initramfs paths on the last two lines; exits 77 when the guest cannot
# be made on this machine (missing tools, kernel package out of reach).
set -euo pipefail

work=$1
guest_program=$2
kernels=$3
settings=$4
here=$(cd "$(dirname "$0")" && pwd)
# The host's root file system comes in read-only over virtio 9p for the program's part.
modules_wanted=(xhci-pci ftdi_sio virtio_pci 9pnet_virtio 9p)
# What the cache keeps of the package (a cache made with less is unpacked again), as the names
# in the package that it takes. The modules are in /lib/modules in Debian 12's kernel packages
# and in /usr/lib/modules in Debian 13's, whose kernel has no fscache folder (netfs took it in).
# modules.builtin names those built into the kernel (virtio_pci in Debian 13's).
kept='^\./(boot/vmlinuz-|(usr/)?lib/modules/[^/]+/(modules\.builtin$|kernel/(drivers/usb'
kept+='|drivers/virtio|net/9p|fs/9p|fs/netfs|fs/fscache)/))'
marker=complete-usb-9p-builtin

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

for tool in apt-cache apt-get dpkg-deb cpio tar flock; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (run tests/qemu/install-deps.sh)"
done
busybox=/bin/busybox
[[ -x $busybox ]] || skip "busybox is not installed (run tests/qemu/install-deps.sh)"
# The dynamic busybox would find no libc in the guest.
if LC_ALL=C ldd "$busybox" 2>&1 | grep -q '=>'; then
    skip "$busybox is not the static build (install busybox-static)"
fi

mkdir -p "$work"
# Another build tree's run may be fetching or reading the same cache.
exec 9>"$kernels/lock"
flock 9

# The metapackage names the current kernel package; a cached kernel serves when apt cannot
# tell (no package lists) or cannot fetch.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ && !found { print $2; found = 1 }') || true
kernel_dir=
if [[ -n $package && -f $kernels/$package/$marker ]]; then
    kernel_dir=$kernels/$package
elif [[ -n $package ]]; then
    download=$kernels/download
    rm -rf "$download" && mkdir -p "$download"
    fetched=false
    (cd "$download" && apt-get download -q "$package") >"$download.log" 2>&1 && fetched=true
    # apt's own user may not write into the cache; the warning about it is harmless.
    grep -v '^W: Download is performed unsandboxed' "$download.log" >&2 || true
    rm -f "$download.log"
    if $fetched && compgen -G "$download/${package}_*.deb" >/dev/null; then
        unpacked=$kernels/$package
        rm -rf "$unpacked" && mkdir -p "$unpacked"
        dpkg-deb --fsys-tarfile "$download"/"$package"_*.deb | tar -t |
            grep -E "$kept" >"$download/members"
        dpkg-deb --fsys-tarfile "$download"/"$package"_*.deb |
            tar -x -C "$unpacked" --no-recursion -T "$download/members"
        # "complete" alone marks a cache with only the USB modules; such a cache still serves
        # the library's part in build trees from before the program's part.
        touch "$unpacked/$marker" "$unpacked/complete"
        kernel_dir=$unpacked
        # Kernels that Debian has moved on from are not used again.
        find "$kernels" -mindepth 1 -maxdepth 1 ! -name "$package" ! -name download ! -name lock \
            -exec rm -rf {} +
    fi
    rm -rf "$download"
fi
if [[ -z $kernel_dir ]]; then
    cached=$(find "$kernels" -mindepth 2 -maxdepth 2 -name "$marker" | sort -V | tail -n 1)
    [[ -n $cached ]] || skip "cannot fetch the kernel package ${package:-behind linux-image-amd64} and none is cached"
    kernel_dir=$(dirname "$cached")
    echo "using the cached kernel $(basename "$kernel_dir")" >&2
fi

vmlinuz=$(find "$kernel_dir/boot" -name 'vmlinuz-*' | head -n 1)
module_root=$(find "$kernel_dir/lib/modules" "$kernel_dir/usr/lib/modules" -mindepth 2 -maxdepth 2 \
    -name kernel 2>/dev/null | head -n 1) || true
[[ -n $vmlinuz && -n $module_root ]] || { echo "the cached kernel in $kernel_dir is incomplete" >&2; exit 1; }

root=$work/initramfs-root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,modules}
cp "$busybox" "$root/bin/busybox"
cp "$here/guest/init.sh" "$root/init"
cp "$guest_program" "$root/qemu_guest_check"
cp "$settings" "$root/program.env"
chmod 755 "$root/init" "$root/qemu_guest_check"

# The package has no modules.dep: each module names what it needs in its depends= field.
# busybox's insmod may not read compressed modules, so they go in plain.
declare -A placed=()
order=()
module_file() {
    local found stem
    # The kernel treats - and _ in module names alike; file names may use either.
    for stem in "$1" "${1//_/-}" "${1//-/_}"; do
        found=$(find "$module_root" \( -name "$stem.ko" -o -name "$stem.ko.xz" -o -name "$stem.ko.zst" \) | head -n 1)
        [[ -n $found ]] && break
    done
    [[ -n $found ]] || { echo "module $1 is not in $(basename "$kernel_dir")" >&2; exit 1; }
    echo "$found"
}
# built_in MODULE: whether the kernel has MODULE built in, so that there is nothing to load.
built_in() {
    local stem
    for stem in "$1" "${1//_/-}" "${1//-/_}"; do
        grep -q "/$stem\.ko\$" "$module_root/../modules.builtin" 2>/dev/null && return 0
    done
    return 1
}
place_module() {
    local name=$1 file target depends dependency
    [[ -n ${placed[$name]:-} ]] && return
    placed[$name]=1
    ! built_in "$name" || return 0
    file=$(module_file "$name")
    target=$root/modules/$name.ko
    case $file in
    *.xz) xz -dc "$file" >"$target" ;;
    *.zst) zstd -qdc "$file" >"$target" ;;
    *) cp "$file" "$target" ;;
    esac
    depends=$(tr '\0' '\n' <"$target" | sed -n 's/^depends=//p' | head -n 1)
    for dependency in ${depends//,/ }; do
        place_module "$dependency"
    done
    order+=("$name")
}
for module in "${modules_wanted[@]}"; do
    place_module "$module"
done
printf '%s\n' "${order[@]}" >"$root/modules/order"

initramfs=$work/initramfs.cpio
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"$initramfs"
rm -rf "$root"
echo "$vmlinuz"
echo "$initramfs"

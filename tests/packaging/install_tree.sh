#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, as `cmake --install` does for a user, and
# checks what arrives: every file where Debian keeps it, the manual pages readable, the desktop
# entries and the AppStream file valid, and no installed ELF file with a search path into the
# working directory.
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/../../scripts/common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")

expected=(
  bin/velmora bin/velmora-m314 bin/velmora-instrument
  "$libdir/velmora/FTD2XX.DLL" "$libdir/velmora/Pellanox.DLL"
  share/man/man1/velmora.1.gz share/man/man1/velmora-m314.1.gz
  share/man/man1/velmora-instrument.1.gz
  share/applications/velmora.desktop share/applications/velmora-m314.desktop
  share/metainfo/com.korvane.velmora.metainfo.xml
  share/icons/hicolor/scalable/apps/velmora.svg
  share/doc/velmora/copyright share/doc/velmora/changelog.gz
  lib/udev/rules.d/70-velmora.rules
)
# The port listing tool, where the tree builds it.
if [ -e "$build/bin/velmora-ports" ]; then
  expected+=(bin/velmora-ports share/man/man1/velmora-ports.1.gz)
fi
for size in 16 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/velmora.png")
done
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
extra=$(comm -23 "$work/installed" "$work/expected")
[ -z "$extra" ] || fail "installed but not expected: $extra"
echo "installed: ${#expected[@]} files, as expected"

for size in 16 24 32 48 64 128 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/velmora.png" |
    grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is not $size px"
done
for program in velmora velmora-m314 velmora-instrument; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done

# gzip -9n: no file name or time stamp in the header (byte 3, FLG, is 0).
for page in "$prefix"/share/man/man1/*.1.gz; do
  [ "$(od -An -tu1 -j3 -N1 "$page" | tr -d ' ')" = 0 ] || fail "$page keeps a file name"
done
[ "$(zcat "$prefix/share/man/man1/velmora-m314.1.gz")" = ".so man1/velmora.1" ] ||
  fail "velmora-m314.1 is not a link to velmora's page"
for page in velmora velmora-instrument; do
  warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" |
    LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) || fail "groff failed on $page.1"
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
done
zcat "$prefix/share/man/man1/velmora.1.gz" | grep -q '^\.SH KEYS' || fail "velmora.1 has no KEYS"

desktop-file-validate "$prefix"/share/applications/*.desktop
for program in velmora velmora-m314; do
  grep -qx "StartupWMClass=$program" "$prefix/share/applications/$program.desktop" ||
    fail "$program.desktop: StartupWMClass is not $program"
  grep -qx "Exec=$program" "$prefix/share/applications/$program.desktop" ||
    fail "$program.desktop does not start $program"
  grep -q "<launchable type=\"desktop-id\">$program.desktop</launchable>" \
    "$prefix/share/metainfo/com.korvane.velmora.metainfo.xml" ||
    fail "the AppStream file does not name $program.desktop"
done
appstreamcli validate --no-net --explain "$prefix/share/metainfo/com.korvane.velmora.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli"; }
! grep -E '^[EW]:' "$work/appstream.log" || fail "appstreamcli reports errors or warnings"
echo "desktop entries and AppStream file valid"

"$here/runpath_check.sh" "$prefix"

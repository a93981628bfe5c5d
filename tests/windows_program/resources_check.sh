#!/usr/bin/env bash
# What Explorer shows of each program, read from the .exe files without running them: a
# windowed (GUI subsystem) program, every image of resources/icon.ico among its resources, the
# manifest, and the version resource's product, file description (the caption), company, version
# and file name.
# Usage: resources_check.sh BIN_DIR ICON VERSION
set -euo pipefail
bin=$1 icon=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
# Each value of the version resource follows its name, both UTF-16 strings.
value_of() { strings -el "$1" | grep -A1 -x "$2" | sed -n 2p || true; }
for row in "velmora|Korvane Velmora" "velmora-m314|Korvane Velmora (m314)"; do
  name=${row%%|*} caption=${row#*|}
  exe=$bin/$name.exe
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || fail "$name.exe is not a windowed program"
  for field in "ProductName|Korvane Velmora" "FileDescription|$caption" "CompanyName|Korvane,Inc." \
               "FileVersion|$version" "ProductVersion|$version" "OriginalFilename|$name.exe"; do
    expected=${field#*|}
    actual=$(value_of "$exe" "${field%%|*}")
    [ "$actual" = "$expected" ] || fail "$name.exe: ${field%%|*} is \"$actual\", not \"$expected\""
  done
  [ "$(strings "$exe" | grep -c "Microsoft.Windows.Common-Controls")" -gt 0 ] ||
    fail "$name.exe: no manifest"
  python3 - "$icon" "$exe" <<'PYTHON' || fail "$name.exe lacks an image of the icon"
import struct, sys
icon = open(sys.argv[1], "rb").read()
exe = open(sys.argv[2], "rb").read()
count = struct.unpack_from("<H", icon, 4)[0]
for i in range(count):
    size, offset = struct.unpack_from("<II", icon, 6 + 16 * i + 8)
    if exe.find(icon[offset:offset + size]) < 0:
        sys.exit(1)
PYTHON
  echo "$name.exe: windowed, the icon's $(python3 -c 'import struct,sys; print(struct.unpack_from("<H", open(sys.argv[1],"rb").read(), 4)[0])' "$icon") images, the manifest, \"$caption\" by Korvane,Inc. $version"
done

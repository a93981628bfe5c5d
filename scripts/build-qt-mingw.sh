#!/usr/bin/env bash
# Builds the Qt that the Windows programs link against, from Debian's own source of the Qt
# installed here (qt6-base, with Debian's patches), cross-compiled with mingw-w64 for x86_64 and
# using the installed Qt's moc, rcc and uic as host tools. Only what velmora and velmora-m314
# need is built: Core, Gui, Widgets, the Windows platform plugin and the Windows styles, as
# shared DLLs (Qt's LGPL terms then ask no more than shipping Qt's DLLs as they are, with their
# licence, where a user may replace them).
#
# The result is cached, once a machine: in ~/.cache/velmora/qt-mingw (VELMORA_QT_MINGW_CACHE, or
# under XDG_CACHE_HOME) in a folder named after the source's Debian version and the hash of this
# script and of the toolchain files it uses, so that it is built again only when either
# changes. It is built in a temporary folder beside it and renamed into place when complete;
# runs at the same time wait for one another. The last line printed is the folder.
#
# Usage: scripts/build-qt-mingw.sh [--path]
#   --path   print the folder the cache would use, build nothing; status 1 when it is not built
# Environment: VELMORA_QT_MINGW_JOBS (default: the number of processors, at most 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self=$root/scripts/build-qt-mingw.sh
toolchains=("$root/cmake/toolchains/mingw-w64-x86_64-qt.cmake" "$root/cmake/toolchains/mingw-w64.cmake")
fail() { echo "build-qt-mingw.sh: $*" >&2; exit 1; }

version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null) ||
  fail "qt6-base-dev is not installed (scripts/install-deps.sh installs it): its version names the source"
hash=$(cat "$self" "${toolchains[@]}" | sha256sum | cut -c1-12)
cache_root=${VELMORA_QT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/qt-mingw}
target=$cache_root/$version-$hash

if [ "${1:-}" = --path ]; then
  echo "$target"
  [ -f "$target/lib/cmake/Qt6/Qt6Config.cmake" ]
  exit
fi
[ $# -eq 0 ] || fail "unknown argument $1 (usage: build-qt-mingw.sh [--path])"

mkdir -p "$cache_root"
exec 9>"$target.lock"
flock 9
if [ -f "$target/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "Qt $version for mingw-w64 x86_64 is cached"
  echo "$target"
  exit 0
fi

for tool in x86_64-w64-mingw32-g++-posix cmake ninja perl dpkg-source; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tests/windows/install-deps.sh installs it)"
done
[ -x /usr/lib/qt6/libexec/moc ] || fail "Qt's host tools are missing (qt6-base-dev-tools)"

work=$(mktemp -d "$cache_root/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS

# A private apt configuration with deb-src lines for the mirror and suites that the system's apt
# uses; the system's own sources, lists and caches are left as they are.
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(sed -n 's|^URIs: *\([^ ]*/debian\)/*$|\1|p' "$sources" 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
suites=$(awk -v m="$mirror" '/^URIs:/ { u = ($2 == m || $2 == m "/") } u && /^Suites:/ {
  $1 = ""; sub(/^ +/, ""); print; exit }' "$sources" 2>/dev/null)
[ -n "$suites" ] || suites=$(. /etc/os-release && echo "$VERSION_CODENAME")
apt=$work/apt
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
for suite in $suites; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
done >"$apt/sources.list"
cat >"$apt/apt.conf" <<EOF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "$(id -un)";
EOF
echo "== fetching qt6-base $version from $mirror ($suites)"
(
  cd "$work"
  APT_CONFIG=$apt/apt.conf apt-get -qq update >"$work/apt.log" 2>&1 &&
    APT_CONFIG=$apt/apt.conf apt-get -qq source --download-only "qt6-base=$version" \
      >>"$work/apt.log" 2>&1
) || fail "cannot fetch the source of qt6-base $version from $mirror: $(grep -E '^(E|W):' \
  "$work/apt.log" | head -n 1)"

echo "== unpacking it with Debian's patches"
dpkg-source -q -x "$work"/qt6-base_*.dsc "$work/src" >"$work/unpack.log" 2>&1 ||
  fail "cannot unpack the source: $(tail -n 1 "$work/unpack.log")"

# Only what the programs use. No OpenGL (the widgets paint in software), no fonts of Qt's own
# (Windows draws them), no image formats but PNG (the icon and the logo), no modules beyond
# Widgets. Tablet events need the wintab header, which Debian's source leaves out. (The Direct2D
# platform plugin, unused, stays: without its feature the Windows plugin fails to link.)
echo "== configuring"
mkdir "$work/build"
cd "$work/build"
"$work/src/configure" -prefix "$target" -xplatform win32-g++ -qt-host-path /usr \
  -release -shared -nomake examples -nomake tests \
  -no-opengl -no-dbus -no-icu -no-freetype -no-fontconfig -no-zstd -no-libjpeg -no-gif \
  -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz \
  -no-feature-sql -no-feature-network -no-feature-testlib -no-feature-xml \
  -no-feature-concurrent -no-feature-printsupport -no-feature-tabletevent \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="${toolchains[0]}" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/cmake \
  >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; fail "configure failed"; }

jobs=${VELMORA_QT_MINGW_JOBS:-$(nproc)}
[ -n "${VELMORA_QT_MINGW_JOBS:-}" ] || [ "$jobs" -le 10 ] || jobs=10
echo "== building with $jobs jobs"
cmake --build . --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { grep -m 20 -B 2 -A 10 'FAILED\|error:' "$work/build.log" >&2; fail "the build failed"; }
DESTDIR=$work/destdir cmake --install . --strip >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log" >&2; fail "the install failed"; }
# Debian's statement of Qt's copyrights and licences, shipped with Qt's DLLs.
mkdir -p "$work/destdir$target/share/doc/qt6-base"
cp "$work/src/debian/copyright" "$work/destdir$target/share/doc/qt6-base/copyright"
mv "$work/destdir$target" "$target"
# CPU seconds of everything the build started: the figure for machines with fewer processors.
times >"$work/times"
cpu=$(tail -n 1 "$work/times" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/)
  t += p[1] * 60 + p[2] } printf "%.0f", t }')
echo "Qt $version for mingw-w64 x86_64 built in $((SECONDS - start)) s ($cpu CPU-s)," \
  "$(du -sh "$target" | cut -f1) installed"
echo "$target"

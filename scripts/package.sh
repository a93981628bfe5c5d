#!/usr/bin/env bash
# Builds the Debian package: a Release build of its own in build-package/, installed under
# /usr, packed by CPack's DEB generator. Prints the path of the .deb.
#   scripts/package.sh    then: sudo apt install ./build-package/velmora_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
build=$PWD/build-package
echo "== configuring (Release, prefix /usr, Debian's hardening flags) in $build"
mkdir -p "$build"
# The compiler and linker flags every Debian package is built with (dpkg-buildflags), with all
# of the hardening: stack protector, fortified functions, read-only relocations bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DBUILD_TESTING=OFF -DVELMORA_BUILD_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  >"$build/configure.log" ||
  { cat "$build/configure.log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
changelog=$(sed -n '1s/^velmora (\([^)]*\)).*/\1/p' resources/debian/changelog)
[ "$changelog" = "$version" ] || {
  echo "resources/debian/changelog starts with version $changelog, the project is $version:" \
    "add an entry for $version" >&2
  exit 1
}
# Only what the package ships: not the test helpers, which the install rules do not need.
echo "== building"
cmake --build "$build" --target velmora_shipped
echo "== packing"
(cd "$build" && cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/velmora_"$version"_*.deb)
echo "$deb"

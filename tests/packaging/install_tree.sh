#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks the library search paths of every
# installed ELF file.
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/../../scripts/common.sh"
prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
"$here/runpath_check.sh" "$prefix"

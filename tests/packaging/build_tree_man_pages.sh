#!/usr/bin/env bash
# Every manual page of a build tree reads with man -l as it will once installed, and man-db
# finds nothing to warn about in it.
# Usage: build_tree_man_pages.sh BUILD_DIR PAGE...
set -euo pipefail
command -v man >/dev/null || { echo "SKIP: man-db is not installed"; exit 77; }
build=$1
shift
text=$(mktemp)
trap 'rm -f "$text"' EXIT
for page in "$@"; do
  file=$build/man/$page.1
  [ -f "$file" ] || { echo "FAIL: no $file" >&2; exit 1; }
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >"$text") || true
  [ -z "$warnings" ] || { echo "FAIL: man -l $file: $warnings" >&2; exit 1; }
  name=$(sed -n '/^NAME$/{n;p;q}' "$text")
  case " ${name//,/ } " in
    *" $page "*) echo "$page: $name" ;;
    *) echo "FAIL: man -l $file does not name $page: $name" >&2; exit 1 ;;
  esac
done

#!/usr/bin/env bash
# Checks the library search paths (RPATH and RUNPATH) of every ELF file under the given
# folders. An empty entry is the working directory to the dynamic loader, and a relative entry
# is relative to the working directory too: both let a program load whatever library files
# the folder it is started from happens to hold. Allowed are absolute paths and paths starting
# with $ORIGIN (the file's own directory).
# Usage: runpath_check.sh DIR...   Prints one line per ELF file that has a search path.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: runpath_check.sh DIR..." >&2; exit 2; }

bad=0
files=0
while IFS= read -r -d '' file; do
  head -c 4 "$file" 2>/dev/null | grep -q $'^\x7fELF' || continue
  files=$((files + 1))
  dynamic=$(readelf -d "$file" 2>/dev/null) || continue
  while IFS= read -r line; do
    kind=$(sed -n 's/.*(\(RPATH\|RUNPATH\)).*/\1/p' <<<"$line")
    [ -n "$kind" ] || continue
    value=$(sed -n 's/.*Library r[a-z]*path: \[\(.*\)\]$/\1/p' <<<"$line")
    echo "$file: $kind $value"
    # Split on ':' keeping empty fields, including a leading or trailing one.
    IFS=: read -r -a entries <<<"$value:"
    [ -n "$value" ] || entries=("")
    empty=0
    relative=()
    for entry in "${entries[@]}"; do
      case $entry in
        '') empty=$((empty + 1)) ;;
        '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'* | /*) ;;
        *) relative+=("$entry") ;;
      esac
    done
    if [ "$empty" -gt 0 ]; then
      echo "  FAIL: $empty empty entries, each the working directory to the loader" >&2
      bad=1
    fi
    if [ ${#relative[@]} -gt 0 ]; then
      echo "  FAIL: relative entries (to the working directory): ${relative[*]}" >&2
      bad=1
    fi
  done < <(grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic" || true)
done < <(find "$@" -type f -print0)

[ "$files" -gt 0 ] || { echo "FAIL: no ELF files under $*" >&2; exit 1; }
echo "$files ELF files checked"
exit $bad

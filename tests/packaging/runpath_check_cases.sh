#!/usr/bin/env bash
# The RUNPATH check on one small library per case, linked with the given search path: which
# it lets pass and which it rejects.
set -euo pipefail
here=$(dirname "$0")
source "$here/../../scripts/common.sh"
echo 'int velmora_case(void) { return 0; }' >"$work/case.c"

# expected result (pass/fail), then the search path
cases=(
  'pass|$ORIGIN'
  'pass|$ORIGIN/../lib/velmora:$ORIGIN'
  'pass|/usr/lib/velmora'
  'fail|$ORIGIN:'
  'fail|:$ORIGIN'
  'fail|$ORIGIN::/usr/lib'
  'fail|lib/velmora'
  'fail|.'
)
n=0
failures=0
for row in "${cases[@]}"; do
  expected=${row%%|*}
  path=${row#*|}
  dir=$work/case-$((++n))
  mkdir "$dir"
  "${CC:-cc}" -shared -fPIC -o "$dir/libcase.so" "$work/case.c" -Wl,--enable-new-dtags -Wl,-rpath,"$path"
  if "$here/runpath_check.sh" "$dir" >"$dir/out" 2>&1; then actual=pass; else actual=fail; fi
  if [ "$actual" = "$expected" ]; then
    echo "ok: '$path' -> $actual"
  else
    echo "FAIL: '$path' should $expected the check but did $actual:" >&2
    cat "$dir/out" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]

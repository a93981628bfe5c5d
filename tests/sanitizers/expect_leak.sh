#!/usr/bin/env bash
# Runs `PROGRAM leak` with the environment CTest gives it (in the sanitize preset, the suite's
# ASAN_OPTIONS and LSAN_OPTIONS with its suppression file) and passes only if the program
# failed with LeakSanitizer's report of the planted buffer, allocated in the timer's slot.
# Usage: expect_leak.sh PROGRAM
set -uo pipefail

output=$("$1" leak 2>&1)
status=$?
printf '%s\n' "$output"

fail() {
  echo "FAIL: $*"
  exit 1
}
[ "$status" -ne 0 ] || fail "the program with the planted leak ended with status 0"
grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$output" ||
  fail "no LeakSanitizer report (status $status)"
grep -A3 'Direct leak of 4096 byte(s) in 1 object(s)' <<<"$output" |
  grep -q 'plantedLeakInTimerSlot' || fail "the report does not name the planted 4096-byte buffer"
echo "LeakSanitizer reported the planted leak; the program ended with status $status"

#!/usr/bin/env bash
# Lists the tests whose output holds a sanitizer report, from CTest's log of
# every run (Testing/Temporary/LastTest.log keeps the output of each run of a
# test, the failed first run as well as a retry that passed), and exits 1 if
# there is one: a report fails the sanitizer stage even when the test passed.
#   scripts/sanitizer-reports.sh [LastTest.log]
# The sanitizers write their reports on the error output, which the test's
# output holds, and so does a program the test starts with its error output
# passed on (the tests that read a program's error output print it when the
# program fails, and a report makes it fail: see scripts/test.sh).
set -euo pipefail
log=${1:-Testing/Temporary/LastTest.log}
if [ ! -f "$log" ]; then
  echo "sanitizer-reports: no test log $log" >&2
  exit 2
fi
# AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer (its "runtime
# error:" lines and its own errors) and ThreadSanitizer (warnings, errors and
# the fatal ones, e.g. a memory map it cannot work with).
pattern='(ERROR|WARNING|FATAL): (Address|Leak|UndefinedBehavior|Thread|Memory)Sanitizer|: runtime error: '
found=$(awk -v pattern="$pattern" '
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
  $0 ~ pattern {
    if (name == "") name = "(outside any test)"
    if (!(name in first)) { first[name] = $0; order[++n] = name }
    count[name]++
  }
  END { for (i = 1; i <= n; ++i) printf "%s\t%d\t%s\n", order[i], count[order[i]], first[order[i]] }' "$log")
if [ -z "$found" ]; then
  exit 0
fi
echo "Tests whose output holds a sanitizer report (the run fails, whatever a retry did):"
while IFS=$'\t' read -r name count first; do
  echo "  $name ($count report line(s)): $first"
done <<< "$found"
exit 1

#!/usr/bin/env bash
# The sanitizer stage's check over CTest logs made here: a report in a run
# that failed and was then retried into a pass still fails the stage, each
# sanitizer's report is seen, and a clean log passes. Nothing of the logs is
# printed (their report lines would be taken for this test's own).
set -u
scan=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# One test's block of CTest's log: name, output line, result.
block() {  # index name output result
  printf '%s/9 Testing: %s\n%s/9 Test: %s\nCommand: "/bin/true"\nOutput:\n' "$1" "$2" "$1" "$2"
  printf -- '----------------------------------------------------------\n%b\n<end of output>\n' "$3"
  printf 'Test time =   0.10 sec\n----------------------------------------------------------\n%s\n' "$4"
}
clean() {
  block 1 Clean.One '[ RUN      ] Clean.One\n[       OK ] Clean.One' 'Test Passed.'
  block 2 Clean.Two 'the run-time of the scan: 3 s\nno error here' 'Test Passed.'
}
run() {  # log -> the scanner's status; its output in $work/out
  "$scan" "$1" > "$work/out" 2>&1
}

clean > "$work/clean.log"
run "$work/clean.log"; [ $? -eq 0 ] || fail "a clean log fails the stage"
[ -s "$work/out" ] && fail "a clean log lists something"

# Each sanitizer's headline, in a run that failed and was retried into a pass.
asan='==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020 at pc 0x55 bp 0x7f sp 0x7f'
lsan='==4711==ERROR: LeakSanitizer: detected memory leaks'
ubsan='quillon/core/kv_utils.cpp:12:7: runtime error: signed integer overflow'
tsan='WARNING: ThreadSanitizer: data race (pid=4711)'
tsanfatal='FATAL: ThreadSanitizer: unexpected memory mapping 0x7f00-0x7f10'
for report in "$asan" "$lsan" "$ubsan" "$tsan" "$tsanfatal"; do
  { clean
    block 3 Session.SerialDialCommandAndHangUp "[ RUN      ] Session.SerialDialCommandAndHangUp\n$report" 'Test Failed.'
    block 3 Session.SerialDialCommandAndHangUp '[ RUN      ] Session.SerialDialCommandAndHangUp\n[       OK ]' 'Test Passed.'
  } > "$work/retried.log"
  kind=${report%%:*}; kind=${kind##*=}
  run "$work/retried.log"; [ $? -eq 1 ] || fail "a report passed on retry does not fail the stage ($kind)"
  grep -q '^  Session.SerialDialCommandAndHangUp (1 report' "$work/out" || fail "the reporting test is not named ($kind)"
  grep -q 'Clean\.' "$work/out" && fail "a clean test is named ($kind)"
done

# A report in a test that passed at once (a child's report, or one after the
# test's end) fails the stage as well; every test with a report is named.
{ block 1 Api.Exit "[ RUN      ] Api.Exit\n$tsan\n[       OK ] Api.Exit" 'Test Passed.'
  clean
  block 4 Fuzz.Smoke "$ubsan" 'Test Passed.'
} > "$work/passed.log"
run "$work/passed.log"; [ $? -eq 1 ] || fail "a report in a passing test does not fail the stage"
[ "$(grep -c '^  [A-Za-z]*\.[A-Za-z]* (' "$work/out")" -eq 2 ] || fail "not both reporting tests are listed"

# A missing log is an error, not a pass.
run "$work/none.log"; [ $? -eq 2 ] || fail "a missing log passes"
echo "ok"

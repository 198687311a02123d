#!/usr/bin/env bash
# The converter's command line as a process: a HEX made by srec_cat converts
# unattended (exit 0, the update file written); each failure has its exit
# code, a message on stderr and no output file.
set -u
tolvane=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen
unset XDG_DATA_HOME
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }

# NF53: area 0x8002400-0x800FBFF, structure at 0x800FBE0.
head -c $((0x800FC00 - 0x8002400)) /dev/urandom > "$work/fw.bin"
srec_cat "$work/fw.bin" -binary -offset 0x8002400 -o "$work/fw.hex" -intel || fail "srec_cat"

"$tolvane" NF53 "$work/fw.hex" ORIGINAL "$work/out.cuf" 2> "$work/err"
rc=$?
[ $rc -eq 0 ] || fail "conversion exit $rc: $(cat "$work/err")"
[ -s "$work/out.CUF" ] || fail "no update file"

check() {  # expected-code description args...
  local want=$1 what=$2; shift 2
  "$tolvane" "$@" 2> "$work/err"
  local rc=$?
  [ $rc -eq "$want" ] || fail "$what: exit $rc, expected $want"
  [ -s "$work/err" ] || fail "$what: no message on stderr"
}
check 1 "missing source" NF53 "$work/missing.hex" NONE "$work/o1.cuf"
check 5 "unknown product" ZEX29M "$work/fw.hex" NONE "$work/o2.cuf"
check 9 "bad keyword" NF53 "$work/fw.hex" FOO "$work/o3.cuf"
check 17 "too many pairs" NF53 "$work/fw.hex" NONE "$work/fw.hex" NONE "$work/fw.hex" NONE "$work/fw.hex" NONE \
  "$work/fw.hex" NONE "$work/o4.cuf"
printf ':10000000ZZ\n' > "$work/bad.hex"
check 7 "unloadable image" NF53 "$work/bad.hex" ORIGINAL "$work/o5.cuf"
for o in o1 o2 o3 o4 o5; do
  [ -e "$work/$o.CUF" ] && fail "$o: an output was left behind"
done
echo "command line: all cases passed"

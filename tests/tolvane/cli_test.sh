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
# The application's end past its area: an area read outside the image, 6.
printf '\x31\x01\x02\x01\x02\x07\x00\x24\x00\x08\x00\xFC\x00\x08\x55\xAA' > "$work/st.bin"
srec_cat "$work/fw.bin" -binary -offset 0x8002400 -exclude 0x800FBE0 0x800FBF0 \
  "$work/st.bin" -binary -offset 0x800FBE0 -o "$work/past.hex" -intel || fail "srec_cat"
check 6 "end past the area" NF53 "$work/past.hex" NONE "$work/o6.cuf"
grep -q "0x0800FC00" "$work/err" || fail "end past the area: the message names the end: $(cat "$work/err")"
# The file's device id (0x31) is not the part's (0xA7): a warning on stderr, the conversion goes on.
printf '\x31\x01\x02\x01\x02\x07\x00\x24\x00\x08\xFF\xFB\x00\x08\x55\xAA' > "$work/id.bin"
srec_cat "$work/fw.bin" -binary -offset 0x8002400 -exclude 0x800FBE0 0x800FBF0 \
  "$work/id.bin" -binary -offset 0x800FBE0 -o "$work/id.hex" -intel || fail "srec_cat"
"$tolvane" NF53 "$work/id.hex" NONE "$work/id.cuf" 2> "$work/err" || fail "device id mismatch: exit $?"
[ -s "$work/id.CUF" ] || fail "device id mismatch: no update file"
grep -q "Warning: The file's device ID 0x31 .*part's device ID 0xA7" "$work/err" || fail "no device id warning: $(cat "$work/err")"
# No byte inside the part's area (only below it, in the same 64 KB block).
head -c $((0x2400)) /dev/urandom > "$work/low.bin"
srec_cat "$work/low.bin" -binary -offset 0x8000000 -o "$work/low.hex" -intel || fail "srec_cat"
check 19 "no byte in the part" NF53 "$work/low.hex" ORIGINAL "$work/o7.cuf"
# An existing folder as the output.
mkdir -p "$work/outdir"
check 8 "a folder as the output" NF53 "$work/fw.hex" NONE "$work/outdir/"
[ -z "$(ls -A "$work/outdir")" ] || fail "a folder as the output: something was written into it"
# Unwritable output. The tests run as root, which permissions do not stop, so
# the output lies below a regular file: the message names the file and why.
printf 'x' > "$work/plain"
check 16 "an unwritable output" NF53 "$work/fw.hex" NONE "$work/plain/out.cuf"
grep -q "$work/plain/out.CUF: Not a directory" "$work/err" || fail "unwritable output: $(cat "$work/err")"
for o in o1 o2 o3 o4 o5 o6 o7; do
  [ -e "$work/$o.CUF" ] && fail "$o: an output was left behind"
done
echo "command line: all cases passed"

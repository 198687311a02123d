#!/usr/bin/env bash
# Tries the upgrade program without hardware: starts the LCD keypad simulator
# (2.2 bootloader) on a pseudo-terminal as COM5 (or the number in KEYPAD_COM),
# puts an update file for it ("keypad-sim.cuf", a newer firmware) into the
# program's "CUF" folder, points the program's port map at the simulator and
# starts the program (scripts/run.sh, which builds it first). Choose COM5 on the
# "Serial" page and Connect. The simulator ends with the program.
# KEYPAD_CORRUPT_BLOCKS=n makes the simulator corrupt its replies to the next n
# block writes (a failed transfer to try).
#   scripts/try-keypad.sh           build, start the simulator and the program
#   KESTREL_NO_BUILD=1 scripts/try-keypad.sh --check   the program lists the
#       simulator's port and closes; then it connects, scans the keypad,
#       transfers the file to it and reports the stages and the result,
#       without a user
#   KESTREL_NO_BUILD=1 scripts/try-keypad.sh --check-failure   the same on a
#       keypad that corrupts every block reply: the transfer fails and the
#       program reports the failure's result text
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build}
# KESTREL_NO_BUILD=1 rebuilds nothing, but what the try-out needs and lacks
# (the simulator, after a build of the program alone) is built first.
if [ "${KESTREL_NO_BUILD:-0}" != "1" ] || [ ! -x "$BUILD_DIR/bin/keypad_sim" ] || [ ! -x "$BUILD_DIR/bin/kestrel" ]; then
  KESTREL_NO_BUILD=0 KESTREL_TARGETS="kestrel keypad_sim" scripts/run.sh --build-only
fi
com=${KEYPAD_COM:-5}
mkdir -p "$BUILD_DIR/bin/CUF"
# The simulator's first line names its port map; the read waits for it.
if [ "${1:-}" = "--check-failure" ]; then KEYPAD_CORRUPT_BLOCKS=${KEYPAD_CORRUPT_BLOCKS:-1000000}; fi
exec {simout}< <(exec "$BUILD_DIR/bin/keypad_sim" "$com" --update-file "$BUILD_DIR/bin/CUF/keypad-sim.cuf" \
  ${KEYPAD_CORRUPT_BLOCKS:+--corrupt-blocks "$KEYPAD_CORRUPT_BLOCKS"})
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
read -r -t 30 name map <&"$simout" || { echo "the keypad simulator did not start" >&2; exit 1; }
echo "keypad simulator on $name"
export KESTREL_PORT_MAP="$map"
if [ "${1:-}" = "--check" ]; then
  result=$(KESTREL_NO_BUILD=1 scripts/run.sh --check)
  echo "$result"
  grep -q "^port: .*($name)$" <<<"$result" || { echo "the program does not list $name" >&2; exit 1; }
  # The data folders are the program's, whatever the current folder is.
  grep -qx "folder: $(cd "$BUILD_DIR/bin" && pwd -P)/" <<<"$result" || { echo "the data folder is not the program's" >&2; exit 1; }
  grep -qx "closed" <<<"$result"
  # The whole road: connect, scan, the file the list chose, the transfer.
  status=0
  result=$(KESTREL_NO_BUILD=1 scripts/run.sh --check-transfer "$com") || status=$?
  echo "$result"
  grep -q "^connected: Via COM$com at " <<<"$result" || { echo "the program did not find the keypad" >&2; exit 1; }
  grep -qx "file: keypad-sim.cuf" <<<"$result" || { echo "the keypad's update file is not chosen" >&2; exit 1; }
  for stage in Connecting Formatting Transferring Validating; do
    grep -qx "stage: $stage" <<<"$result" || { echo "the stage $stage is not reported" >&2; exit 1; }
  done
  grep -qx "result: Success" <<<"$result" || { echo "the transfer did not succeed" >&2; exit 1; }
  [ "$status" -eq 0 ] && grep -qx "closed" <<<"$result"
elif [ "${1:-}" = "--check-failure" ]; then
  status=0
  result=$(KESTREL_NO_BUILD=1 scripts/run.sh --check-transfer "$com") || status=$?
  echo "$result"
  grep -q "^connected: Via COM$com at " <<<"$result" || { echo "the program did not find the keypad" >&2; exit 1; }
  grep -qx "stage: Transferring" <<<"$result" || { echo "the transfer did not start" >&2; exit 1; }
  grep -Eqx "result: Unable to update \(code: [0-9]+\)" <<<"$result" ||
    { echo "the failure's result text is not reported" >&2; exit 1; }
  [ "$status" -ne 0 ] || { echo "a failed transfer ended with status 0" >&2; exit 1; }
  grep -qx "closed" <<<"$result"
else
  KESTREL_NO_BUILD=1 scripts/run.sh "$@"
fi

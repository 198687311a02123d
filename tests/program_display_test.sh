#!/usr/bin/env bash
# A program's window started where it cannot open: it says why on stderr, in a
# line that starts with its name, and ends with 1 (never by the window
# system's abort).
#   program_display_test.sh PROGRAM NAME CASE
#     none     no display named
#     x        an X display no server answers on (DISPLAY=:77)
#     wayland  a Wayland session whose socket is not there
set -u
program=$1 name=$2 which=$3
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
case "$which" in
  none)
    run=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    says="there is no display to open the window on" ;;
  x)
    run=(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:77)
    says="the display cannot be opened (DISPLAY=:77: " ;;
  wayland)
    run=(env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR="$runtime"
         WAYLAND_DISPLAY=wayland-77)
    says="the display cannot be opened (WAYLAND_DISPLAY=wayland-77: $runtime/wayland-77: " ;;
  *) echo "unknown case $which" >&2; exit 2 ;;
esac
out=$("${run[@]}" "$program" 2>&1 </dev/null)
rc=$?
echo "$out"
[ "$rc" -eq 1 ] || { echo "the program ended with $rc, not 1" >&2; exit 1; }
grep -q "^$name: " <<<"$out" && grep -qF "$name: $says" <<<"$out" ||
  { echo "the program does not say: $name: $says" >&2; exit 1; }

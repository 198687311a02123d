#!/usr/bin/env bash
# Builds and starts the upgrade program on a fresh Debian 12 machine:
# installs the packages scripts/test.sh needs (as root), builds build/bin/kestrel
# with the libraries beside it and runs it with the given arguments.
#   scripts/run.sh                  build and start the program
#   scripts/run.sh --build-only     only install and build (KESTREL_TARGETS: the targets, default kestrel)
#   KESTREL_NO_BUILD=1 scripts/run.sh --check   start the built program, show its window, close it
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ "${KESTREL_NO_BUILD:-0}" != "1" ]; then
  INSTALL_ONLY=1 scripts/test.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target ${KESTREL_TARGETS:-kestrel}
fi
[ "${1:-}" = "--build-only" ] && exit 0
# The checks need no user and no display: offscreen unless a platform is named.
case "${1:-}" in
  --check|--check-transfer) export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} ;;
esac
exec "$BUILD_DIR/bin/kestrel" "$@"

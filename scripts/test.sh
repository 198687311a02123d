#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds everything and runs every test.
#   scripts/test.sh                 build in build/ and run all tests
#   SANITIZE=1 scripts/test.sh      AddressSanitizer + UBSan build in build-asan/ (also SANITIZE=address)
#   SANITIZE=thread scripts/test.sh ThreadSanitizer build in build-tsan/
#   LABELS="api netmoor quillon" scripts/test.sh   build only those labels' tests (and what they load), run them
#   FUZZ=1 scripts/test.sh          libFuzzer build (clang) in build-fuzz/: one target, built and run briefly
#   INSTALL_ONLY=1 scripts/test.sh  only install the packages and locales
#   CTEST_ARGS="-L platform" scripts/test.sh   pass extra arguments to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build pkg-config ccache
          libgtest-dev libgmock-dev libbenchmark-dev
          nettle-dev zlib1g-dev qt6-base-dev
          libxcb1-dev        # whether a named X display opens, before the window system starts
          openssl   # openssl: the command-line oracle of the cipher tests
          sox       # sox: makes the WAV files of the audio parser tests
          binutils srecord   # objcopy, srec_cat: oracles of the Intel HEX tests
          fp-compiler        # Free Pascal: oracle of the component-stream tests
          libcurl4-openssl-dev nlohmann-json3-dev  # the HTTPS client and the look-up replies
          coturn python3     # coturn: the TURN server of the relay tests; python3: their HTTPS server
          python3-pyftpdlib python3-openssl  # the FTP(S) server of the catalogue and download tests
          vsftpd             # vsftpd: the real FTPS server (TLS data connections) of those tests
          locales            # locales: en_US/de_DE for the editor conversion tests
          clang libclang-rt-14-dev   # the libFuzzer build (clang, its fuzzer and sanitizer runtimes)
          fonts-dejavu-core fontconfig)  # the fonts the golden images of the controls are drawn with

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Run as root:"
    echo "  apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

# The locales the editor conversion tests run under.
for loc in en_US de_DE; do
  if ! locale -a 2>/dev/null | grep -qix "$loc.utf-\?8"; then
    if [ "$(id -u)" -eq 0 ]; then
      localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
    else
      echo "Missing locale $loc.UTF-8. Run as root: localedef -i $loc -f UTF-8 $loc.UTF-8"
      exit 1
    fi
  fi
done

# INSTALL_ONLY=1: only the packages and locales (scripts/run.sh).
if [ "${INSTALL_ONLY:-0}" = "1" ]; then
  exit 0
fi

if [ "${FUZZ:-0}" = "1" ]; then
  # The documented libFuzzer recipe, kept true: the tree configured with clang,
  # one target built (it links the records shared object) and fuzzed a little.
  BUILD_DIR=${BUILD_DIR:-build-fuzz}
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DKESTREL_FUZZ=ON
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target cef_fuzz
  corpus=$(mktemp -d)
  "$BUILD_DIR/tests/fuzz/cef_fuzz" "$corpus" -max_total_time=20 -artifact_prefix="$BUILD_DIR/"
  rm -rf "$corpus"
  exit 0
fi

case "${SANITIZE:-0}" in
  0 | "") SANITIZER=none ;;
  1 | address) SANITIZER=address ;;
  thread) SANITIZER=thread ;;
  *) echo "SANITIZE=$SANITIZE: use 1 (or address) or thread" >&2; exit 2 ;;
esac
case "$SANITIZER" in
  address)
    BUILD_DIR=${BUILD_DIR:-build-asan}
    EXTRA=(-DKESTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ;;
  thread)
    BUILD_DIR=${BUILD_DIR:-build-tsan}
    EXTRA=(-DKESTREL_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug)
    # Every report is written (halt_on_error=0) and the process then ends with
    # status 66 however its test went, so a report fails its test; the second
    # thread's stack is kept deep enough to tell where the other access came from.
    export TSAN_OPTIONS="halt_on_error=0:exitcode=66:history_size=4:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
    ;;
  none)
    BUILD_DIR=${BUILD_DIR:-build}
    EXTRA=(-DKESTREL_BENCH=ON)   # the benchmarks build and run once (label bench)
    ;;
esac

cmake -S . -B "$BUILD_DIR" -G Ninja "${EXTRA[@]}"
# LABELS: only those labels' test programs are built (the tests_<label>
# targets, which bring the shared objects and programs the tests load) and run.
targets=()
label_args=()
if [ -n "${LABELS:-}" ]; then
  for l in $LABELS; do targets+=(--target "tests_$l"); done
  label_args=(-L "^($(echo $LABELS | tr ' ' '|'))\$")
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
root=$PWD
cd "$BUILD_DIR"
status=0
if [ "$SANITIZER" = thread ]; then
  # Under ThreadSanitizer a test runs once: a report is a fault however the
  # next run goes.
  # shellcheck disable=SC2086
  ctest --output-on-failure -j "$(nproc)" "${label_args[@]}" ${CTEST_ARGS:-} || status=$?
else
  # A test that fails is run once more before the run fails: the real-peer tests (coturn, ptys) can lose a
  # race on a loaded machine; a real fault fails both times.
  # shellcheck disable=SC2086
  ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "${label_args[@]}" ${CTEST_ARGS:-} || status=$?
fi
# The retry must not hide a fault that shows only sometimes: every test that
# failed and then passed is listed (from CTest's log of every run).
retried=$(awk '
  /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); name = $0; next }
  /^Test Passed\./ { if (name in failed) retried[name] = 1; next }
  /^Test (Failed|Not Run)/ { failed[name] = 1 }
  END { for (n in retried) print n }' Testing/Temporary/LastTest.log 2>/dev/null | sort || true)
if [ -n "$retried" ]; then
  echo "Tests that failed once and passed on their retry:"
  echo "$retried" | sed 's/^/  /'
fi
# In a sanitizer build a report in any run's output fails the run, even when
# the test's retry passed.
if [ "$SANITIZER" != none ] && [ -f Testing/Temporary/LastTest.log ]; then
  bash "$root/scripts/sanitizer-reports.sh" Testing/Temporary/LastTest.log || status=1
fi
exit "$status"

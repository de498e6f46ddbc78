#!/usr/bin/env bash
# Builds the game and runs every test twice: in a normal build and in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer. Any failure, sanitizer
# report or process left running fails the run.
#
# Every GL test process gets an X server of its own (tests/support/with_xvfb),
# so the tests need no display here and get none.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages
unset DISPLAY

# Every process this run starts inherits the mark, so the check after each
# pass can name whatever outlived its test.
export TALMIR_TEST_RUN="$$-$(date +%s%N)"

# Processes still carrying this run's mark, other than this script and the
# subshell asking. The search itself runs without the mark.
leftovers() {
  local found p
  found=$(env -u TALMIR_TEST_RUN grep -lszx "TALMIR_TEST_RUN=$TALMIR_TEST_RUN" /proc/[0-9]*/environ || true)
  for p in $found; do
    p=${p#/proc/}
    p=${p%/environ}
    [ "$p" = "$$" ] || [ "$p" = "$BASHPID" ] || echo "$p"
  done
}

check_nothing_left() {
  local left i
  for i in $(seq 1 50); do  # a killed test's children may take a moment to go
    left=$(leftovers)
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  echo "Processes started by the tests are still running:" >&2
  local p
  for p in $left; do
    echo "  $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)" >&2
  done
  return 1
}

jobs=$(nproc)
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The leak check does not scan thread-local storage: with Mesa loaded, its
# tracer has read a garbage dynamic-TLS entry there and crashed (signal 11)
# after a passing test. The game keeps nothing in thread-local storage.
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0:use_tls=0

for kind in release asan; do
  sanitize=OFF
  [ "$kind" = asan ] && sanitize=ON
  echo "== $kind build"
  cmake -S . -B "build/$kind" -G Ninja -DTALMIR_SANITIZE=$sanitize >/dev/null
  cmake --build "build/$kind" -j "$jobs"
  echo "== $kind tests"
  if [ "$kind" = asan ]; then
    # LeakSanitizer stops every thread at exit to scan them; Mesa's render and
    # cache threads have crashed its tracer there. Rendering on the calling
    # thread gives the same pixels and leaves one thread to stop.
    export LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true
  fi
  # The slowest test takes a few seconds alone and under a minute on a loaded
  # two-core machine; a hung one fails the run in three minutes (the whole
  # game's tests, which wait longer on a slow machine, in fifteen) and is named.
  status=0
  ctest --test-dir "build/$kind" -j "$jobs" --output-on-failure --timeout 180 || status=$?
  if [ "$kind" = asan ] && [ "$status" -eq 0 ]; then
    # The readers of outside files, fuzzed for a bounded time; a crash keeps its input.
    echo "== fuzzing"
    TALMIR_JOBS=$jobs bash scripts/fuzz.sh 25 || status=$?
  fi
  check_nothing_left || status=1
  [ "$status" -eq 0 ] || exit "$status"
done

#!/usr/bin/env bash
# Builds the game and runs every test twice: in a normal build and in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or
# sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages
start_test_display
trap stop_test_display EXIT

jobs=$(nproc)
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0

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
  ctest --test-dir "build/$kind" -j "$jobs" --output-on-failure --timeout 600
done

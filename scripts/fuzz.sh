#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for a bounded time
# from its seed corpus. A crash, a sanitizer report or a hang fails the run;
# the input that caused it is kept in build/fuzz/artifacts/.
#   scripts/fuzz.sh [seconds per target, default 25]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages

seconds=${1:-25}
out=$PWD/build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DTALMIR_FUZZ=ON >/dev/null
cmake --build "$out" -j "${TALMIR_JOBS:-4}" --target bitmap_fuzz slot_fuzz

mkdir -p "$out/artifacts"
# The targets' scratch files (a slot file is up to 32 MB) stay in the build.
export TMPDIR=$out/tmp
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
for target in bitmap slot; do
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzzing the $target reader for ${seconds} s"
  # New inputs go to the build's corpus; the committed seeds are only read.
  # Paths are absolute: the slot target works in a folder of its own.
  # A picture may ask for up to 2 GiB of pixels, which the reader allocates.
  if ! "$out/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
      -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
      "$corpus" "$PWD/fuzz/corpus/$target" >"$out/$target.log" 2>&1; then
    tail -n 60 "$out/$target.log"
    echo "fuzzing the $target reader failed; the input is in $out/artifacts/" >&2
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$out/$target.log" || true
  fi
done
exit "$failed"

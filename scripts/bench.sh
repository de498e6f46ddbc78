#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark on a private X server,
# then prints one table of the figures, each beside its anchor from the same
# run (also kept in build/bench/figures.md).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages
start_test_display
trap stop_test_display EXIT
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench -j "$(nproc)"
results=build/bench/results
rm -rf "$results"
mkdir -p "$results"
for b in build/bench/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" ||
    echo "$name failed: its figures read missing"
done
echo
echo "== figures ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores, Xvfb + Mesa llvmpipe)"
shopt -s nullglob
awk -f scripts/bench_table.awk "$results"/*.json | tee build/bench/figures.md

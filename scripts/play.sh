#!/usr/bin/env bash
# Installs what is missing, builds the game, sets up the folder it runs in
# (bmp_cube with its pictures and an empty map folder) and starts it there.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages
cmake -S . -B build/play -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMIR_BENCH=OFF >/dev/null
cmake --build build/play -j "$(nproc)" --target talmir pictures >/dev/null
run=build/play/run
mkdir -p "$run/bmp_cube" "$run/map"
cd "$run"
exec ../talmir

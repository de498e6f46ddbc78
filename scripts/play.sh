#!/usr/bin/env bash
# Installs what is missing, builds the game, sets up the folder it plays in
# (scripts/play_folder.sh: the pictures and the slots, outside the build) and
# starts it there.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/play_folder.sh
ensure_packages
cmake -S . -B build/play -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMIR_BENCH=OFF >/dev/null
cmake --build build/play -j "$(nproc)" --target talmir pictures >/dev/null
game=$PWD/build/play/talmir
# Older builds played in build/play/run: its slots come along once.
folder=$(play_folder)
set_up_play_folder "$folder" "$PWD/build/play/run/bmp_cube" "$PWD/build/play/run/map"
cd "$folder"
exec "$game"

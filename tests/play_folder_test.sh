#!/usr/bin/env bash
# The folder play.sh sets up, in a scratch HOME: where it lies, the pictures
# it brings, and the slots of the old run folder, copied once with nothing
# lost. Runs the set-up alone: no build, no game, no display.
set -euo pipefail
umask 022  # the modes the checks expect
. "$1/scripts/play_folder.sh"

scratch=$(mktemp -d /tmp/talmir-play-folder-XXXXXX)
trap 'chmod -R u+rwx "$scratch"; rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_same() {  # what, got, wanted
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}

# A fresh HOME with a build's pictures and an old run folder's map.
fresh() {
  home=$scratch/$1
  mkdir -p "$home/pictures" "$home/old/map"
  printf 'wall' >"$home/pictures/WALL.bmp"
  printf 'blade' >"$home/pictures/BLADE.bmp"
}

set_up() {  # folder: the set-up's output lines go to $home/said
  HOME=$home set_up_play_folder "$1" "$home/pictures" "$home/old/map" >"$home/said" 2>&1
}

said_lines() { wc -l <"$home/said" | tr -d ' '; }

# Where the folder lies.
fresh where
expect_same "no XDG_DATA_HOME" "$(HOME=$home; unset XDG_DATA_HOME; play_folder)" "$home/.local/share/talmir"
expect_same "an empty XDG_DATA_HOME" "$(HOME=$home XDG_DATA_HOME='' play_folder)" "$home/.local/share/talmir"
expect_same "a relative XDG_DATA_HOME is ignored" "$(HOME=$home XDG_DATA_HOME=rel/data play_folder)" \
  "$home/.local/share/talmir"
expect_same "an XDG_DATA_HOME with spaces" "$(HOME=$home XDG_DATA_HOME="$home/my data" play_folder)" \
  "$home/my data/talmir"

# A first set-up: the pictures, an empty map folder, nothing said.
fresh first
folder="$home/my data/talmir"
set_up "$folder"
cmp -s "$home/pictures/WALL.bmp" "$folder/bmp_cube/WALL.bmp" || fail "first: the pictures are not there"
expect_same "first: a picture's mode under umask 022" "$(stat -c %a "$folder/bmp_cube/WALL.bmp")" 644
[ -d "$folder/map" ] || fail "first: no map folder"
expect_same "first: the map folder" "$(ls -A "$folder/map")" ""
expect_same "first: said" "$(said_lines)" 0

# The old slots are copied whole, with their modes, and kept; only the ten
# slot names count. Said in one line, and only once.
fresh copy
folder=$home/.local/share/talmir
head -c 3000000 /dev/urandom >"$home/old/map/0.map"
printf 'three' >"$home/old/map/3.map"
chmod 0444 "$home/old/map/3.map"
printf 'x' >"$home/old/map/10.map"
printf 'x' >"$home/old/map/notes.txt"
printf 'x' >"$home/old/map/talmir-0123456789abcdef.saving"
mkfifo "$home/old/map/5.map"
ln -s ../elsewhere.map "$home/old/map/6.map"
printf 'linked' >"$home/old/elsewhere.map"
old_listing=$(cd "$home/old" && find . -printf '%p %s %m %l\n' | sort)
set_up "$folder" || fail "copy: the set-up failed: $(cat "$home/said")"
expect_same "copy: the new map folder" "$(cd "$folder/map" && ls -A | tr '\n' ' ')" "0.map 3.map 6.map "
for n in 0 3; do
  cmp -s "$home/old/map/$n.map" "$folder/map/$n.map" || fail "copy: $n.map differs"
done
expect_same "copy: a linked slot brings its world" "$(cat "$folder/map/6.map")" linked
expect_same "copy: the mode" "$(stat -c %a "$folder/map/3.map")" 444
expect_same "copy: the old folder" "$(cd "$home/old" && find . -printf '%p %s %m %l\n' | sort)" "$old_listing"
expect_same "copy: said" "$(said_lines)" 1
grep -q "0.map 3.map 6.map" "$home/said" || fail "copy: the line names no slots: $(cat "$home/said")"
rm "$folder/map/0.map"  # the player's own choice: not brought back
set_up "$folder"
expect_same "copy again: said" "$(said_lines)" 0
expect_same "copy again: the new map folder" "$(cd "$folder/map" && ls -A | tr '\n' ' ')" "3.map 6.map "

# A new folder that holds a slot already takes none, and its slot is kept.
fresh has_one
folder=$home/.local/share/talmir
mkdir -p "$folder/map"
printf 'new' >"$folder/map/8.map"
printf 'old' >"$home/old/map/8.map"
printf 'old' >"$home/old/map/1.map"
set_up "$folder"
expect_same "has one: the new map folder" "$(cd "$folder/map" && ls -A | tr '\n' ' ')" "8.map "
expect_same "has one: its slot" "$(cat "$folder/map/8.map")" new
expect_same "has one: said" "$(said_lines)" 0

# No old folder: nothing to copy, nothing said.
fresh no_old
rmdir "$home/old/map"
set_up "$home/.local/share/talmir" || fail "no old folder: the set-up failed"
expect_same "no old folder: said" "$(said_lines)" 0

# A copy that cannot be made leaves the new folder as it was and says so.
if [ "$(id -u)" -ne 0 ]; then
  fresh unreadable
  folder=$home/.local/share/talmir
  printf 'one' >"$home/old/map/1.map"
  printf 'two' >"$home/old/map/2.map"
  chmod 0 "$home/old/map/2.map"
  if set_up "$folder"; then fail "unreadable: the set-up went on"; fi
  expect_same "unreadable: the new map folder" "$(ls -A "$folder/map")" ""
  grep -q "could not copy" "$home/said" || fail "unreadable: said nothing"
fi

# The build's pictures replace the ones copied last time, never one the
# player changed or put there as a link.
fresh pictures
folder=$home/.local/share/talmir
set_up "$folder"
printf 'new wall' >"$home/pictures/WALL.bmp"
printf 'new blade' >"$home/pictures/BLADE.bmp"
printf 'qarn' >"$home/pictures/QARN.bmp"
printf 'my blade' >"$folder/bmp_cube/BLADE.bmp"
set_up "$folder"
expect_same "pictures: a new build's" "$(cat "$folder/bmp_cube/WALL.bmp")" "new wall"
expect_same "pictures: a new picture" "$(cat "$folder/bmp_cube/QARN.bmp")" qarn
expect_same "pictures: the player's" "$(cat "$folder/bmp_cube/BLADE.bmp")" "my blade"
grep -q "BLADE.bmp" "$home/said" || fail "pictures: the kept picture is not named"
printf 'mine' >"$home/mine.bmp"
rm "$folder/bmp_cube/QARN.bmp"
ln -s ../../../../mine.bmp "$folder/bmp_cube/QARN.bmp"
printf 'newer qarn' >"$home/pictures/QARN.bmp"
set_up "$folder"
expect_same "pictures: a link's file" "$(cat "$home/mine.bmp")" mine
[ -L "$folder/bmp_cube/QARN.bmp" ] || fail "pictures: the link went"
rm "$folder/bmp_cube/WALL.bmp"
mkfifo "$folder/bmp_cube/WALL.bmp"  # never opened: it would hold the set-up
timeout 20 bash -c "$(declare -f refresh_pictures); refresh_pictures '$home/pictures' '$folder/bmp_cube'" \
  >/dev/null || fail "pictures: a pipe at a picture's name held the set-up or failed it"
[ -p "$folder/bmp_cube/WALL.bmp" ] || fail "pictures: the pipe went"
: 3<>"$folder/bmp_cube/WALL.bmp"  # a reader left waiting on it gets its end

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "all passed"

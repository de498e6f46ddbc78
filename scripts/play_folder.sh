# The folder the game plays in: its pictures in bmp_cube and its ten slots in
# map. It lies outside the repository, so that a rebuild from scratch
# (rm -rf build, git clean -dfx) keeps the saved worlds. Sourced by play.sh,
# and by its test, which runs the set-up alone.

# ${XDG_DATA_HOME:-~/.local/share}/talmir. A relative XDG_DATA_HOME is
# ignored, as the XDG rules say.
play_folder() {
  local data=${XDG_DATA_HOME:-}
  case $data in
    /*) ;;
    *) data=${HOME:?HOME is not set}/.local/share ;;
  esac
  printf '%s\n' "$data/talmir"
}

# set_up_play_folder FOLDER PICTURES OLD_MAP
# Makes FOLDER's bmp_cube and map, brings the build's PICTURES, and copies the
# slots of OLD_MAP, the folder older builds played in, once.
set_up_play_folder() {
  local folder=$1 pictures=$2 old_map=$3
  mkdir -p "$folder/bmp_cube" "$folder/map"
  refresh_pictures "$pictures" "$folder/bmp_cube"
  copy_old_slots "$old_map" "$folder/map"
}

# The build paints the pictures, so a new build may bring new ones. A picture
# is replaced only where it is still the one copied last time (a sum of each
# is kept beside them): one changed by hand, or a link, is the player's and
# is kept. The new picture takes the name in one rename, so that nothing
# another name shares is written.
refresh_pictures() {
  local from=$1 to=$2 sums=$2/.copied.sha256 picture name now new kept=()
  local -A copied=()
  if [ -f "$sums" ]; then
    local sum file
    while read -r sum file; do copied[$file]=$sum; done <"$sums"
  fi
  for picture in "$from"/*.bmp; do
    name=${picture##*/}
    now=$to/$name
    if [ -L "$now" ] || { [ -e "$now" ] && [ ! -f "$now" ]; }; then
      kept+=("$name")
      continue
    fi
    if [ -e "$now" ]; then
      if cmp -s "$picture" "$now"; then continue; fi
      if [ -z "${copied[$name]:-}" ] || [ "$(sha256sum <"$now" | cut -d' ' -f1)" != "${copied[$name]}" ]; then
        kept+=("$name")
        continue
      fi
    fi
    new=$(mktemp "$to/.$name.XXXXXX")
    cp "$picture" "$new"
    # mktemp makes it 0600: a picture is as readable as any file made here.
    chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$new"
    mv -f "$new" "$now"
    copied[$name]=$(sha256sum <"$picture" | cut -d' ' -f1)
  done
  new=$(mktemp "$sums.XXXXXX")
  for name in "${!copied[@]}"; do printf '%s %s\n' "${copied[$name]}" "$name"; done >"$new"
  mv -f "$new" "$sums"
  if ((${#kept[@]})); then
    echo "talmir: kept your own ${kept[*]} in $to, not the build's"
  fi
}

# Copies the slots 0.map to 9.map from the old folder into the new one where
# the new one holds none yet. Every slot goes first to a name of its own,
# is compared with the old one, and only then takes its slot's name, which
# it never replaces; the old folder is only read.
copy_old_slots() {
  local old=$1 new=$2 n copy
  local slots=() copies=() moved=()
  if [ ! -d "$old" ]; then return 0; fi
  for n in 0 1 2 3 4 5 6 7 8 9; do
    if [ -e "$new/$n.map" ] || [ -L "$new/$n.map" ]; then return 0; fi
    if [ -f "$old/$n.map" ]; then slots+=("$n"); fi
  done
  if ((${#slots[@]} == 0)); then return 0; fi
  for n in "${slots[@]}"; do
    copy=$(mktemp "$new/.$n.map.copying-XXXXXX") || copy=
    if [ -z "$copy" ] || ! cp --preserve=mode,timestamps "$old/$n.map" "$copy" ||
      ! cmp -s "$old/$n.map" "$copy"; then
      rm -f "${copies[@]}" ${copy:+"$copy"}
      echo "talmir: could not copy the slots of $old to $new; they stay where they were" >&2
      return 1
    fi
    copies+=("$copy")
  done
  local i
  for i in "${!slots[@]}"; do
    n=${slots[$i]}
    # mv -n never replaces a slot that took the name meanwhile; the copy is
    # then still there, and goes.
    mv -n "${copies[$i]}" "$new/$n.map" || true
    if [ -e "${copies[$i]}" ]; then
      rm -f "${copies[$i]}"
    else
      moved+=("$n.map")
    fi
  done
  if ((${#moved[@]})); then
    echo "talmir: copied the slots ${moved[*]} from $old to $new (the old ones are kept)"
  fi
}

# Installs the Debian packages the game and its tests need, only when one is missing.
# Sourced by the other scripts.
talmir_packages=(
  cmake ninja-build g++ pkg-config
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libxcb1-dev libxtst-dev libxi-dev
  libxss-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils x11-xkb-utils xdotool imagemagick
  clang libclang-rt-14-dev
)

ensure_packages() {
  local missing=()
  local p
  for p in "${talmir_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    apt_get_waiting "${sudo[@]}" apt-get update -qq
    apt_get_waiting "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}

# Runs an apt-get command. While another package run holds the package lock
# (a fresh machine's automatic updates at boot, say), says so and waits for it,
# up to ten minutes. apt's own DPkg::Lock::Timeout is no help here: it covers
# only dpkg's lock, not the package lists' lock that apt-get update takes, and
# it waits without a word under -qq.
apt_get_waiting() {
  local waited=0 errors status
  while :; do
    status=0
    { errors=$("$@" 2>&1 1>&3); } 3>&1 || status=$?
    if ((status != 0)) && ((waited < 600)) &&
      grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' <<<"$errors"; then
      ((waited > 0)) || echo "Another package run holds the package lock; waiting for it (up to 10 minutes)..."
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    [ -z "$errors" ] || echo "$errors" >&2
    return "$status"
  done
}

# Starts a private X server for drawing and input tests; sets DISPLAY.
start_test_display() {
  local n=${TALMIR_TEST_DISPLAY:-97}
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp -noreset >/tmp/talmir-xvfb-$n.log 2>&1 &
  talmir_xvfb_pid=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  return 1
}

stop_test_display() {
  [ -n "${talmir_xvfb_pid:-}" ] && kill "$talmir_xvfb_pid" 2>/dev/null || true
}

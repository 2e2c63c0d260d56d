#!/usr/bin/env bash
# Runs Tarrow against the local fakedrive with a sample drive. With a display the program
# opens for you, and its sign-in window (tarrow-signin) first: sign in with any user name
# and password. Without one, the same program plays the whole road of one download by
# itself (its sign-in program with a robot at the form) and checks the file, saving a
# screenshot of each window.
#   --headless  play the road even when there is a display
#   --no-build  use what build/ holds (the tests call it so)
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
headless=0
for arg in "$@"; do
  case $arg in
    --no-build) build=0 ;;
    --headless) headless=1 ;;
    *) echo "usage: scripts/run.sh [--headless] [--no-build]" >&2; exit 2 ;;
  esac
done
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && headless=1

if [ "$build" = 1 ]; then
  bash scripts/setup.sh
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build
fi

work=$PWD/build/run
rm -rf "$work"
mkdir -p "$work/home" "$work/downloads" "$work/screenshots"
# Each connection is held to 512 KiB/s, so that the download can be watched under way.
build/bin/fakedrive --sample --rate 524288 > "$work/fakedrive.out" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 200); do grep -q '^root: ' "$work/fakedrive.out" 2>/dev/null && break; sleep 0.05; done
base=$(head -1 "$work/fakedrive.out")
root=$(sed -n 's/^root: //p' "$work/fakedrive.out")
[ -n "$base" ] && [ -n "$root" ] || { echo "run: fakedrive did not start" >&2; exit 1; }

export TARROW_HOME_URL="$base/" TARROW_API_BASE="$base" TARROW_PCS_BASE="$base"
export TARROW_PUBLISHER_URL="$base/publisher" TARROW_DOWNLOAD_PAGE_URL="$base/publisher/download"
# The demo's sign-in, settings and downloads stay out of your own.
export XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_CONFIG_HOME"
echo "XDG_DOWNLOAD_DIR=\"$work/downloads\"" > "$XDG_CONFIG_HOME/user-dirs.dirs"
echo "run: fakedrive serves a sample drive from $root at $base"
echo "run: sign-in kept in build/run/home, downloads go to build/run/downloads"

# The sign-in program's browser has start-up messages that are not the program's: keep
# them out of the output.
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
quiet_browser() {
  grep --line-buffered -v -e propagateSizeHints -e '^$' -e QStandardPaths -e ':ERROR:' -e ':WARNING:' \
    -e Fontconfig -e 'Sandboxing disabled' -e 'No suitable graphics backend' >&2 || true
}

if [ "$headless" = 1 ]; then
  echo "run: no display: the program plays one download by itself (screenshots in $work/screenshots)"
  export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
  export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu --disable-background-networking"
  demo() {
    build/bin/tarrow_demo --drive-root "$root" --downloads "$work/downloads" "$@" 2> >(quiet_browser)
  }
  demo --screenshots "$work/screenshots"
  echo "run: once more, as the program started again: the sign-in is remembered"
  demo --screenshots "$work/screenshots/again" --signed-in-already
else
  if [ "$(id -u)" -eq 0 ]; then
    # The browser refuses to run its sandbox as root; the tests run it without one too.
    echo "run: running as root, so the browser runs without its sandbox"
    export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox"
  fi
  echo "run: starting Tarrow; sign in with any user name and password"
  build/bin/tarrow 2> >(quiet_browser)
fi

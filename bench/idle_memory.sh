#!/usr/bin/env bash
# The drive window at rest and under load, under Xvfb, with a sign-in kept from before.
#   bash bench/idle_memory.sh [BUILD_DIR] [ROUNDS] [SMALL_FILES]   (default build, 3, 2000)
# Against fakedrive with a root of 3 large files and SMALL_FILES small ones (a big listing
# at start). For each round: the time from start to the drive window being mapped, then the
# whole process tree of `tarrow` (every child too): PSS per process 15 s after the window
# shows; then, started again with three downloads in its list, the same while the three
# transfer. Prints the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-3}
small_files=${3:-2000}
bin=$build/bin
for tool in Xvfb xwininfo curl; do
  command -v $tool >/dev/null || { echo "bench: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$bin/tarrow" ] && [ -x "$bin/fakedrive" ] || { echo "bench: build $build first" >&2; exit 1; }

work=$(mktemp -d /tmp/tarrow-idle-XXXXXX)
xvfb_pid= drive_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
  for pid in $drive_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own, kept up between the runs (-noreset: a server resetting as the last
# client goes refuses the next one for a moment). Its number is picked here, away from
# the low ones: two displays started at once elsewhere may otherwise get the same one.
for attempt in 1 2 3 4 5; do
  export DISPLAY=:$((200 + ($$ + attempt * 37) % 700))
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  ok=0
  for _ in $(seq 40); do xwininfo -root >/dev/null 2>&1 && { ok=1; break; }; sleep 0.05; done
  [ "$ok" = 1 ] && break
  kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "bench: Xvfb does not start" >&2; exit 1; }

mkdir -p "$work/drive" "$work/downloads" "$work/data/tarrow" "$work/config"
for n in 1 2 3; do truncate -s 256M "$work/drive/big$n.bin"; done
for n in $(seq 1 "$small_files"); do : > "$work/drive/small-$n.txt"; done
"$bin/fakedrive" --root "$work/drive" --rate 262144 > "$work/fakedrive.out" 2>/dev/null &
drive_pid=$!
for _ in $(seq 200); do [ -s "$work/fakedrive.out" ] && break; sleep 0.05; done
base=$(head -1 "$work/fakedrive.out")
export TARROW_HOME_URL="$base/" TARROW_API_BASE="$base" TARROW_PCS_BASE="$base"
export TARROW_PUBLISHER_URL="$base/publisher" TARROW_DOWNLOAD_PAGE_URL="$base/publisher/download"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
echo "XDG_DOWNLOAD_DIR=\"$work/downloads\"" > "$XDG_CONFIG_HOME/user-dirs.dirs"
# A browser build as root runs without its sandbox (for the browser that an older build starts).
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox"
export QT_LOGGING_RULES="*.debug=false;qt.webenginecontext.info=false"

# The sign-in kept from before: the session cookie the sign-in page sets, in the cookie store.
curl -s -c "$work/data/tarrow/cookies.txt" -d "username=bench&password=bench" "$base/login" >/dev/null
chmod 600 "$work/data/tarrow/cookies.txt"

descendants() {  # the pid and every process below it
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
}
# PSS counts a library shared with other processes on the machine only in part, so it
# moves with whatever else runs; the anonymous part (heaps, stacks, the program's own
# data) does not.
pss_of_tree() {  # "name:PSS/anon MB" per process, then the totals in kB: PSS, anonymous PSS
  local total=0 anon_total=0 line=""
  for p in $(descendants "$1"); do
    local kb anon
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    anon=$(awk '/^Pss_Anon:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    [ -z "$kb" ] && continue
    line+="$(tr -d '\n' < /proc/"$p"/comm):$((kb / 1024))/$((${anon:-0} / 1024))MB "
    total=$((total + kb))
    anon_total=$((anon_total + ${anon:-0}))
  done
  echo "$line"
  echo "$total"
  echo "$anon_total"
}
window_shown() { xwininfo -name "Tarrow 1.0" 2>/dev/null | grep -q "IsViewable"; }

start_app() {  # starts tarrow, waits for the drive window; sets app_pid and shown_ms
  local t0 t1
  t0=$(date +%s%N)
  "$bin/tarrow" > "$work/tarrow.out" 2>&1 &
  app_pid=$!
  for _ in $(seq 3000); do window_shown && break; sleep 0.005; done
  t1=$(date +%s%N)
  window_shown || { echo "bench: the drive window did not show" >&2; cat "$work/tarrow.out" >&2; exit 1; }
  shown_ms=$(((t1 - t0) / 1000000))
}
stop_app() { kill -9 "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; app_pid=; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: > "$work/times"; : > "$work/idle"; : > "$work/busy"; : > "$work/idle_anon"; : > "$work/busy_anon"
for round in $(seq "$rounds"); do
  rm -f "$work/data/tarrow/downloads.list"
  start_app
  echo "$shown_ms" >> "$work/times"
  sleep 15
  mapfile -t m < <(pss_of_tree "$app_pid")
  echo "round $round: window after ${shown_ms} ms; idle 15 s later: ${m[0]}= $((m[1] / 1024)) MB PSS ($((m[2] / 1024)) MB anonymous)"
  echo "${m[1]}" >> "$work/idle"
  echo "${m[2]}" >> "$work/idle_anon"
  stop_app
  # Three downloads waiting in the list: the program starts them at once.
  rm -rf "$work/downloads"/*
  {
    printf 'tarrow-downloads 1\n'
    for n in 1 2 3; do printf 'run\t1\t/big%s.bin\tbig%s.bin\t%s\n' "$n" "$n" "$work/downloads"; done
  } > "$work/data/tarrow/downloads.list"
  start_app
  sleep 15
  mapfile -t m < <(pss_of_tree "$app_pid")
  got=$(du -scm "$work/downloads" | tail -1 | cut -f1)
  echo "round $round: during 3 downloads (${got} MB on disk): ${m[0]}= $((m[1] / 1024)) MB PSS ($((m[2] / 1024)) MB anonymous)"
  echo "${m[1]}" >> "$work/busy"
  echo "${m[2]}" >> "$work/busy_anon"
  stop_app
done
echo "median: drive window after $(median < "$work/times") ms;" \
     "idle $(( $(median < "$work/idle") / 1024 )) MB PSS ($(( $(median < "$work/idle_anon") / 1024 )) MB anonymous);" \
     "during 3 downloads $(( $(median < "$work/busy") / 1024 )) MB PSS ($(( $(median < "$work/busy_anon") / 1024 )) MB anonymous)"

#!/usr/bin/env bash
# Many small files through `tarrow-cli get` against `aria2c -i LIST -j 3`, from the same
# fakedrive in the same run, and a 100 000-file folder's first file.
#   bash bench/transfer_bench.sh [FILES] [BIG]      (defaults 1500 and 100000; BIG 0 skips it)
# FILES files of 1 to 50 KiB (random sizes and bytes) in one drive folder. aria2c gets
# their addresses beforehand (asked of fakedrive one by one, not timed) and fetches them
# three at a time; tarrow-cli lists the folder, asks each address just before its file
# starts, keeps the shared download list and checks every size, as a user's run does.
# Both outputs are compared with the drive byte for byte. Prints wall time and peak
# memory of each. Then BIG one-byte files: the time from the end of the folder's listing
# (measured as the time `tarrow-cli ls` of that folder takes) to the first file on disk,
# and the peak memory of the run (stopped after BIG_SECONDS, default 30, with Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1500}
big=${2:-100000}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target fakedrive tarrow-cli xldl >/dev/null

work=$(mktemp -d "$PWD/build/bench-XXXXXX")
fakedrive_pid=
cleanup() {
  [ -n "$fakedrive_pid" ] && kill "$fakedrive_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/drive/small" "$work/home/data/tarrow" "$work/home/config"
python3 - "$work/drive/small" "$files" <<'PY'
import os, random, sys
folder, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(n):
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 50 * 1024)))
PY
if [ "$big" -gt 0 ]; then
  mkdir -p "$work/drive/big"
  (cd "$work/drive/big" && seq -f "b%06g.txt" 1 "$big" | xargs -n 5000 sh -c 'for f; do printf x > "$f"; done' sh)
fi

build/bin/fakedrive --root "$work/drive" > "$work/fakedrive.out" &
fakedrive_pid=$!
for _ in $(seq 200); do [ -s "$work/fakedrive.out" ] && break; sleep 0.05; done
base=$(head -1 "$work/fakedrive.out")
curl -s -c "$work/jar" -d 'username=bench&password=bench' "$base/login" >/dev/null
cp "$work/jar" "$work/home/data/tarrow/cookies.txt"
export XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export TARROW_HOME_URL="$base/" TARROW_API_BASE="$base" TARROW_PCS_BASE="$base"

if [ "$files" -gt 0 ]; then
# aria2c's list: every address asked beforehand.
: > "$work/list"
for f in "$work"/drive/small/*; do
  name=$(basename "$f")
  u=$(curl -s -b "$work/jar" "$base/rest/2.0/pcs/file?method=locatedownload&path=%2Fsmall%2F$name" |
    grep -o '"url":"[^"]*"' | head -1 | sed 's/"url":"//; s/"$//; s#\\/#/#g')
  printf '%s\n  out=%s\n' "$u" "$name" >> "$work/list"
done

run_timed() {  # label, command...: prints "label: S s, M MB"
  local label=$1; shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > "$work/$label.out" 2> "$work/$label.err" || {
    echo "$label failed:"; tail -5 "$work/$label.err"; tail -5 "$work/$label.out"; exit 1; }
  read -r secs kb user sys < "$work/time"
  printf '%-10s %6.2f s  %6.2f s CPU  %6.1f MB peak\n' "$label:" "$secs" "$(echo "$user + $sys" | bc -l)" \
    "$(echo "$kb / 1024" | bc -l)"
}

echo "$files files of 1-50 KiB ($(du -sh "$work/drive/small" | cut -f1)):"
run_timed aria2c aria2c -i "$work/list" -j 3 -d "$work/out-aria2c" --console-log-level=warn \
  --summary-interval=0 --file-allocation=none --allow-overwrite=true
run_timed tarrow build/bin/tarrow-cli get /small -d "$work/out-tarrow"
diff -r "$work/drive/small" "$work/out-aria2c" >/dev/null && echo "aria2c: every file byte for byte"
diff -r "$work/drive/small" "$work/out-tarrow/small" >/dev/null && echo "tarrow: every file byte for byte"
echo "tarrow's list file after the run: $(wc -c < "$work/home/data/tarrow/downloads.list") bytes"
fi

if [ "$big" -gt 0 ]; then
  echo "$big files of one byte in one folder:"
  # What the listing alone costs, for comparison: `tarrow-cli ls` of the folder.
  /usr/bin/time -f "%e %M" -o "$work/time-ls" build/bin/tarrow-cli ls /big > /dev/null
  read -r secs kb < "$work/time-ls"
  printf 'ls of the folder alone: %.1f s, %.1f MB peak\n' "$secs" "$(echo "$kb / 1024" | bc -l)"
  mkdir -p "$work/out-big"
  start=$(date +%s.%N)
  /usr/bin/time -f "%e %M" -o "$work/time-big" build/bin/tarrow-cli get /big -d "$work/out-big" \
    > "$work/big.out" 2> "$work/big.err" &
  get_pid=$!
  # The listing has ended when the run says how many files it has.
  until grep -q "file(s) to download" "$work/big.out" 2>/dev/null; do
    sleep 0.02
    kill -0 "$get_pid" 2>/dev/null || break
  done
  listed=$(date +%s.%N)
  until [ -n "$(find "$work/out-big" -name 'b*.txt' -print -quit 2>/dev/null)" ]; do
    sleep 0.02
    kill -0 "$get_pid" 2>/dev/null || break
  done
  first=$(date +%s.%N)
  printf 'listing %.2f s; first file complete on disk %.2f s after the listing\n' \
    "$(echo "$listed - $start" | bc -l)" "$(echo "$first - $listed" | bc -l)"
  # The rest of the run is the small files' road again; it is stopped (Ctrl-C) after a
  # while, once every record is in the list, and its peak memory read.
  sleep "${BIG_SECONDS:-30}"
  kill -INT "$(pgrep -P "$get_pid")" 2>/dev/null || true  # the program, not `time`, which ignores it
  wait "$get_pid" || true
  read -r secs kb < <(tail -1 "$work/time-big")
  printf 'run stopped after %.1f s with %s files on disk: %.1f MB peak; list file %s bytes\n' "$secs" \
    "$(find "$work/out-big" -type f -name 'b*.txt' | wc -l)" "$(echo "$kb / 1024" | bc -l)" \
    "$(wc -c < "$work/home/data/tarrow/downloads.list")"
fi

#!/usr/bin/env bash
# `tarrow-cli get --line 1` against `--line all`, whole processes, from one fakedrive with
# three download lines, as a user's run: one 24 MiB file and a folder of small files.
#   bash bench/lines_cli_bench.sh [ROUNDS] [SMALL_FILES]      (defaults 3 and 300)
# Two drives in the same run: lines without a cap, and lines capped at 2 MiB/s each for
# all their connections together (--line-rate). Every output is compared with the drive
# byte for byte. Prints the median wall time of each case and the ratio all/one.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
small=${2:-300}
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
python3 - "$work/drive" "$small" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
with open(os.path.join(root, "big.bin"), "wb") as f:
    f.write(rng.randbytes(24 << 20))
for i in range(n):
    with open(os.path.join(root, "small", "f%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 50 * 1024)))
PY
export XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"

start_drive() {  # extra fakedrive options...
  [ -n "$fakedrive_pid" ] && { kill "$fakedrive_pid"; wait "$fakedrive_pid" 2>/dev/null || true; }
  : > "$work/fakedrive.out"
  build/bin/fakedrive --root "$work/drive" --lines 3 "$@" > "$work/fakedrive.out" &
  fakedrive_pid=$!
  for _ in $(seq 200); do [ -s "$work/fakedrive.out" ] && break; sleep 0.05; done
  base=$(head -1 "$work/fakedrive.out")
  curl -s -c "$work/jar" -d 'username=bench&password=bench' "$base/login" >/dev/null
  cp "$work/jar" "$work/home/data/tarrow/cookies.txt"
  export TARROW_HOME_URL="$base/" TARROW_API_BASE="$base" TARROW_PCS_BASE="$base"
}

one_run() {  # line, what (big|small): prints the wall time
  rm -rf "$work/out" "$work/home/data/tarrow/downloads.list"*
  local what=/big.bin
  [ "$2" = small ] && what=/small
  /usr/bin/time -f "%e" -o "$work/time" build/bin/tarrow-cli get "$what" -d "$work/out" --line "$1" \
    > "$work/cli.out" 2> "$work/cli.err" || { echo "tarrow-cli failed:" >&2; tail -5 "$work/cli.err" >&2; exit 1; }
  if [ "$2" = small ]; then
    diff -r "$work/drive/small" "$work/out/small" >/dev/null || { echo "small files differ" >&2; exit 1; }
  else
    cmp -s "$work/drive/big.bin" "$work/out/big.bin" || { echo "big.bin differs" >&2; exit 1; }
  fi
  cat "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for drive in uncapped capped; do
  if [ "$drive" = capped ]; then start_drive --line-rate $((2 * 1024 * 1024)); else start_drive; fi
  for what in big small; do
    : > "$work/t1"; : > "$work/tall"
    for _ in $(seq "$rounds"); do
      one_run 1 "$what" >> "$work/t1"
      one_run all "$what" >> "$work/tall"
    done
    t1=$(median < "$work/t1"); tall=$(median < "$work/tall")
    label="24 MiB file"
    [ "$what" = small ] && label="$small files of 1-50 KiB"
    printf '%-8s %-22s line 1 %7.2f s   all lines %7.2f s   all/one %.2f\n' "$drive" "$label" "$t1" "$tall" \
      "$(echo "$tall / $t1" | bc -l)"
  done
done

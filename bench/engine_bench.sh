#!/usr/bin/env bash
# Throughput of the download engine against aria2c and curl on loopback.
#   bash bench/engine_bench.sh [SIZE_MIB]      (default 512)
# Serves one file with fakedrive, throttled to 20 MiB/s per connection and then without a
# limit, downloads it with each client, checks every output byte for byte, and prints wall
# time, CPU time and peak memory with the ratios of ours to aria2c and to curl.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-512}
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target fakedrive engine_driver xldl >/dev/null

work=$(mktemp -d /tmp/tarrow-bench-XXXXXX)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/drive" "$work/out"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/drive/file.bin"

# Runs a command under GNU time; prints "wall cpu peak_kib".
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}

run_round() {
  local rate=$1 label=$2
  : > "$work/server.out"
  build/bin/fakedrive --root "$work/drive" --rate "$rate" > "$work/server.out" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.05; done
  local base; base=$(head -1 "$work/server.out")
  curl -s -c "$work/jar" -d 'username=bench&password=bench' "$base/login" >/dev/null
  local url; url=$(curl -s -b "$work/jar" "$base/rest/2.0/pcs/file?method=locatedownload&path=%2Ffile.bin" |
    grep -o '"url":"[^"]*"' | head -1 | sed 's/"url":"//; s/"$//; s#\\/#/#g')

  echo "== $label"
  printf '%-8s %9s %9s %10s %10s\n' client wall_s cpu_s peak_MiB MiB/s
  declare -A wall cpu
  for client in ours aria2c curl; do
    # Best of two runs, so page-cache write-back left by the previous client evens out.
    local w= c= m=
    for _ in 1 2; do
      rm -f "$work/out/"*
      sync
      case $client in
        ours)   read -r w1 c1 m1 < <(measure build/bin/engine_driver "$url" "$work/out" file.bin) ;;
        aria2c) read -r w1 c1 m1 < <(measure aria2c -q -x16 -s16 -k1M --file-allocation=falloc \
                                      --allow-overwrite=true -d "$work/out" -o file.bin "$url") ;;
        curl)   read -r w1 c1 m1 < <(measure curl -s -o "$work/out/file.bin" "$url") ;;
      esac
      cmp -s "$work/drive/file.bin" "$work/out/file.bin" || { echo "$client: output differs" >&2; exit 1; }
      if [ -z "$w" ] || [ "$(echo "$w1 < $w" | bc)" = 1 ]; then w=$w1; c=$c1; m=$m1; fi
      [ "$client" = curl ] && [ "$rate" != 0 ] && break  # one slow single-connection run is enough
    done
    wall[$client]=$w; cpu[$client]=$c
    printf '%-8s %9s %9s %10.1f %10.1f\n' "$client" "$w" "$c" "$(echo "$m / 1024" | bc -l)" \
      "$(echo "$size_mib / $w" | bc -l)"
  done
  printf 'ours/aria2c: wall %.2f cpu %.2f   ours/curl: wall %.2f cpu %.2f\n' \
    "$(echo "${wall[ours]} / ${wall[aria2c]}" | bc -l)" "$(echo "${cpu[ours]} / (${cpu[aria2c]} + 0.001)" | bc -l)" \
    "$(echo "${wall[ours]} / ${wall[curl]}" | bc -l)" "$(echo "${cpu[ours]} / (${cpu[curl]} + 0.001)" | bc -l)"
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=
}

run_round $((20 * 1024 * 1024)) "throttled: 20 MiB/s per connection, ${size_mib} MiB"
run_round 0 "unthrottled, ${size_mib} MiB"

#!/usr/bin/env bash
# Our engine against aria2c and against the floor, on loopback.
#   bash bench/engine_bench.sh [ROUNDS]      (default 5; BENCH_SIZES="512 24 4 1" by default;
#                                            BENCH_LINES=0 leaves the line comparison out;
#                                            BENCH_RAW=FILE keeps every run's figures)
# Three routes that limit every connection to 20 MiB/s: fakedrive's throttle, and nginx
# with `limit_rate 20m` twice (installed here when missing): as it comes ("nginx", which
# sends in bursts of up to a second's worth), and with `sendfile_max_chunk 64k`
# ("nginx64k", which sends evenly). Four
# files (512, 24, 4 and 1 MiB), each a whole process from start to exit (load, init,
# download, uninit). Three clients, interleaved within every round: our engine
# through its C functions (build/bin/engine_driver), `aria2c -x16 -s16 -k1M
# --file-allocation=falloc`, and the floor: 16 connections that take 1 MiB ranges as they
# free up and write nothing (bench/floor_client.cpp). Every output is checked byte for
# byte. Prints the medians of wall time, CPU time (user + system) and peak memory, and the
# ratios: ours/aria2c (time and CPU; goal <= 0.85 for 512 MiB) and floor/ours (the
# fraction of the floor reached; goal >= 0.97 for 512 MiB).
# Then every line at once: fakedrive with three lines, each capped at 2 MiB/s for all its
# connections together (512 KiB/s per connection), a 24 MiB file through line 1 alone and
# through all three lines (goal: all lines in <= 0.40 of line 1's time).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
bash scripts/setup.sh
nginx_bin=$(command -v nginx || true)
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then
  echo "bench: installing nginx-light for the second server"
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nginx-light >/dev/null
  nginx_bin=/usr/sbin/nginx
fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target fakedrive engine_driver xldl >/dev/null
g++ -O2 -std=c++20 bench/floor_client.cpp -lcurl -o build/bin/floor_client

# On the build's own disk, not in memory: writing the file is part of the cost.
work=$(mktemp -d "$PWD/build/bench-XXXXXX")
chmod 755 "$work"
fakedrive_pid= nginx_pid= lines_pid=
cleanup() {
  [ -n "$fakedrive_pid" ] && kill "$fakedrive_pid" 2>/dev/null
  [ -n "$lines_pid" ] && kill "$lines_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/drive" "$work/out" "$work/nginx"
chmod 755 "$work/drive"
read -r -a sizes <<< "${BENCH_SIZES:-512 24 4 1}"
with_lines=${BENCH_LINES:-1}  # 0 leaves the line comparison out
[ "$with_lines" = 0 ] || [[ " ${sizes[*]} " == *" 24 "* ]] || sizes+=(24)  # the line comparison uses it
for s in "${sizes[@]}"; do head -c "$((s * 1024 * 1024))" /dev/urandom > "$work/drive/file$s.bin"; done
chmod 644 "$work/drive/"*

# fakedrive: sign in, and ask for each file's download address.
build/bin/fakedrive --root "$work/drive" --rate $((20 * 1024 * 1024)) > "$work/fakedrive.out" &
fakedrive_pid=$!
for _ in $(seq 100); do [ -s "$work/fakedrive.out" ] && break; sleep 0.05; done
base=$(head -1 "$work/fakedrive.out")
curl -s -c "$work/jar" -d 'username=bench&password=bench' "$base/login" >/dev/null
declare -A url
for s in "${sizes[@]}"; do
  url[fakedrive,$s]=$(curl -s -b "$work/jar" "$base/rest/2.0/pcs/file?method=locatedownload&path=%2Ffile$s.bin" |
    grep -o '"url":"[^"]*"' | head -1 | sed 's/"url":"//; s/"$//; s#\\/#/#g')
done

# nginx cannot be asked to choose a free port itself; try a few at random.
for _ in 1 2 3 4 5; do
  port=$(shuf -i 20000-60000 -n 1)
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $work/drive;
    location / { limit_rate 20m; }
  }
  server {
    listen 127.0.0.1:$((port + 1));
    sendfile_max_chunk 64k;
    root $work/drive;
    location / { limit_rate 20m; }
  }
}
CONF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>>"$work/nginx/start.log" &
  nginx_pid=$!
  up() { curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/file${sizes[0]}.bin" &&
         curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$((port + 1))/file${sizes[0]}.bin"; }
  for _ in $(seq 50); do up && break; sleep 0.05; done
  if up; then break; fi
  kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=
done
[ -n "$nginx_pid" ] || { echo "bench: nginx did not start" >&2; cat "$work/nginx/start.log" >&2; exit 1; }
for s in "${sizes[@]}"; do
  url[nginx,$s]="http://127.0.0.1:$port/file$s.bin"
  url[nginx64k,$s]="http://127.0.0.1:$((port + 1))/file$s.bin"
done
servers=(fakedrive nginx nginx64k)

# Runs a command under GNU time; prints "wall cpu peak_kib". GNU time counts wall time in
# steps of 10 ms, too coarse for the small files: the wall time is read around it in
# nanoseconds (GNU time itself costs about a millisecond, the same for every client).
measure() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  t1=$(date +%s%N)
  awk -v ns=$((t1 - t0)) '{ printf "%.4f %.3f %d\n", ns / 1e9, $1 + $2, $3 }' "$work/time"
}

clients=(ours aria2c floor)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  for server in "${servers[@]}"; do
    for s in "${sizes[@]}"; do
      for client in "${clients[@]}"; do
        rm -f "$work/out/"*
        sync  # write-back left by the previous client is not this one's cost
        u=${url[$server,$s]}
        case $client in
          ours)   m=$(measure build/bin/engine_driver "$u" "$work/out" file.bin) ;;
          aria2c) m=$(measure aria2c -q -x16 -s16 -k1M --file-allocation=falloc --allow-overwrite=true \
                         -d "$work/out" -o file.bin "$u") ;;
          floor)  m=$(measure build/bin/floor_client "$u" $((s * 1024 * 1024))) ;;
        esac
        if [ "$client" != floor ] && ! cmp -s "$work/drive/file$s.bin" "$work/out/file.bin"; then
          echo "$client: output differs ($server, $s MiB)" >&2; exit 1
        fi
        echo "$server $s $client $m" >> "$work/results"
      done
    done
  done
done
rm -f "$work/out/"*
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

if [ "$with_lines" != 0 ]; then
# Every line at once, against one line, on a drive whose lines are capped.
build/bin/fakedrive --root "$work/drive" --lines 3 --rate $((512 * 1024)) --line-rate $((2 * 1024 * 1024)) \
  > "$work/lines.out" &
lines_pid=$!
for _ in $(seq 100); do [ -s "$work/lines.out" ] && break; sleep 0.05; done
lines_base=$(head -1 "$work/lines.out")
curl -s -c "$work/jar2" -d 'username=bench&password=bench' "$lines_base/login" >/dev/null
mapfile -t line_urls < <(curl -s -b "$work/jar2" "$lines_base/rest/2.0/pcs/file?method=locatedownload&path=%2Ffile24.bin" |
  grep -o '"url":"[^"]*"' | sed 's/"url":"//; s/"$//; s#\\/#/#g')
[ "${#line_urls[@]}" -ge 3 ] || { echo "bench: fakedrive gave ${#line_urls[@]} lines" >&2; exit 1; }
for ((r = 1; r <= rounds; r++)); do
  echo "lines round $r of $rounds" >&2
  for how in one all; do
    rm -f "$work/out/"*
    sync
    if [ "$how" = one ]; then
      m=$(measure build/bin/engine_driver "${line_urls[0]}" "$work/out" file.bin)
    else
      m=$(measure build/bin/engine_driver "${line_urls[0]}" "$work/out" file.bin --line "${line_urls[1]}" --line "${line_urls[2]}")
    fi
    cmp -s "$work/drive/file24.bin" "$work/out/file.bin" || { echo "lines ($how): output differs" >&2; exit 1; }
    echo "lines 24 $how $m" >> "$work/results"
  done
done
kill "$lines_pid" 2>/dev/null; wait "$lines_pid" 2>/dev/null || true
lines_pid=
rm -f "$work/out/"*
fi

[ -n "${BENCH_RAW:-}" ] && cp "$work/results" "$BENCH_RAW"  # every run's figures, for a closer look
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
stat_of() {  # server size client column (4 wall, 5 cpu, 6 peak)
  awk -v a="$1" -v b="$2" -v c="$3" -v k="$4" '$1 == a && $2 == b && $3 == c { print $k }' "$work/results" | median
}
echo
echo "medians of $rounds interleaved rounds; 20 MiB/s per connection; load (1, 5, 15 min) $load_before before, $load_after after"
printf '%-10s %5s %-7s %8s %8s %9s\n' server MiB client wall_s cpu_s peak_MiB
for server in "${servers[@]}"; do
  for s in "${sizes[@]}"; do
    for client in "${clients[@]}"; do
      printf '%-10s %5s %-7s %8.4f %8.3f %9.1f\n' "$server" "$s" "$client" "$(stat_of $server $s $client 4)" \
        "$(stat_of $server $s $client 5)" "$(echo "$(stat_of $server $s $client 6) / 1024" | bc -l)"
    done
    ow=$(stat_of $server $s ours 4); aw=$(stat_of $server $s aria2c 4); fw=$(stat_of $server $s floor 4)
    oc=$(stat_of $server $s ours 5); ac=$(stat_of $server $s aria2c 5)
    printf '%-10s %5s ours/aria2c time %.3f  cpu %.3f   floor/ours %.3f\n' "$server" "$s" \
      "$(echo "$ow / $aw" | bc -l)" "$(echo "$oc / ($ac + 0.001)" | bc -l)" "$(echo "$fw / $ow" | bc -l)"
  done
done
if [ "$with_lines" != 0 ]; then
echo
echo "lines: 24 MiB, 3 lines of 2 MiB/s each (512 KiB/s per connection)"
for how in one all; do
  printf '%-10s %5s %-7s %8.4f %8.3f %9.1f\n' lines 24 "$how" "$(stat_of lines 24 $how 4)" "$(stat_of lines 24 $how 5)" \
    "$(echo "$(stat_of lines 24 $how 6) / 1024" | bc -l)"
done
printf 'lines all/one time %.2f (goal <= 0.40)\n' "$(echo "$(stat_of lines 24 all 4) / $(stat_of lines 24 one 4)" | bc -l)"
fi

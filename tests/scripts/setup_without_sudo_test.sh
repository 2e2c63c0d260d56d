#!/usr/bin/env bash
# Without root and without sudo, the set-up stops with one line that says what to run
# instead. Every package is made to look missing; as root the script runs as nobody, from
# a copy of it in a folder nobody can enter: the checkout may sit in a private home folder.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
chmod 755 "$stub"
cp "$root/scripts/setup.sh" "$stub/setup.sh"
chmod 755 "$stub/setup.sh"
printf '#!/bin/sh\nexit 1\n' > "$stub/dpkg-query"
chmod 755 "$stub/dpkg-query"
for tool in grep id; do ln -s "$(command -v "$tool")" "$stub/$tool"; done
run=(env PATH="$stub" /bin/bash "$stub/setup.sh")
if [ "$(id -u)" -eq 0 ]; then run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}"); fi
out=$("${run[@]}" 2>&1)
rc=$?
if [ "$rc" -ne 1 ]; then echo "expected exit 1, got $rc: $out"; exit 1; fi
if ! grep -q '^setup: missing packages and no sudo: as root, run: apt-get install --no-install-recommends .*qt6-base-dev' <<<"$out"; then
  echo "no line saying what to run: $out"; exit 1
fi
echo "ok: $(tail -1 <<<"$out" | cut -c1-100)..."

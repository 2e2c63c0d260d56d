#!/usr/bin/env bash
# Installs every Debian package Tarrow needs to build, test and run, when it is missing.
# This is the one list of packages; the README's commands and CI call this script.
# It needs root for apt-get: as another user it uses sudo.
set -euo pipefail

packages=(
  # build tools
  g++ cmake ninja-build pkgconf make git
  # the Debian package: cpack reads the libraries' dependencies with dpkg-shlibdeps
  dpkg-dev
  # the terminal program's argument parsing
  libcli11-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev aria2 curl bc time python3 openssl
  # the idle-memory benchmark's display and its window probe
  xvfb x11-utils
  desktop-file-utils appstream dbus-daemon
  # the terminal program's Chinese messages are compiled with msgfmt
  gettext
  # the sanitizer tree and the fuzz targets: clang, its sanitizer and libFuzzer runtimes, the symbolizer
  clang libclang-rt-14-dev llvm
  # libraries of the platform layers
  libcurl4-openssl-dev libssl-dev duktape-dev libpcre2-dev libcpp-httplib-dev libaria2-0-dev
  # the engine's probe speaks TLS through the GnuTLS that libaria2 is built with
  libgnutls28-dev
  nlohmann-json3-dev
  # user interface
  qt6-base-dev qt6-webengine-dev libgl-dev fonts-wqy-microhei qt6-translations-l10n
  # at run time: the certificate authorities that https to the service is checked against
  ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: missing packages and no sudo: as root, run: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

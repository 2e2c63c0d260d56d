#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite; then builds
# the core (every layer without windows), its tests and the fuzz targets with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, and runs those tests,
# every fuzz target over its corpus and a short fuzzing run of each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
status=0
(cd build && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
  ctest --output-on-failure -j"$(nproc)") || status=1

root=$PWD
cmake -S . -B build-fuzz -G Ninja -C fuzz/sanitizers.cmake >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target sanitized_core
(cd build-fuzz && ASAN_OPTIONS=strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/fuzz/sanitizers.supp":print_suppressions=0 \
  ctest --output-on-failure -j"$(nproc)" -L 'core|fuzz') || status=1
exit $status

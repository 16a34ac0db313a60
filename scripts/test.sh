#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and runs every test.
# BUILD_DIR chooses the build folder (default: build/ in the repository).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"
upscayl="$(bash "$root/scripts/fetch-upscayl.sh")"
export ORVEN_UPSCAYL_DIR="$upscayl"

# The graph and weights readers also run under AddressSanitizer on bad files.
asan="$build-asan"
cmake -S "$root" -B "$asan" -DORVEN_SANITIZE=ON -DORVEN_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEN_UPSCAYL_DIR="$upscayl" >/dev/null
cmake --build "$asan" -j"$jobs" --target inference_tests
# (parameterised suites carry a prefix, hence the leading *)
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$asan/tests/inference/inference_tests" --gtest_filter='*NetLoadMalformed*:*ParamDict*:*ModelBin*'

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVEN_UPSCAYL_DIR="$upscayl"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600

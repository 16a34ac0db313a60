#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the programs and runs the main job on
# the bundled defaults. Results go to out/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
upscayl="$(bash "$root/scripts/fetch-upscayl.sh")"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVEN_UPSCAYL_DIR="$upscayl" >/dev/null
cmake --build "$build" -j"$(nproc)"

mkdir -p "$root/out"
if [ -x "$build/bench/inference/bench_convolution" ]; then
  echo "== convolution benchmark"
  "$build/bench/inference/bench_convolution"
fi

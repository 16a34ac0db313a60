#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the programs and runs each once on real
# data: keld restores a real face photograph with the generated identity
# model set (trained weights are not shipped, so the result is the photo
# itself at 512 x 512), and tarvo upscales a small photo x4. Results go to out/.
#
# Usage: scripts/demo.sh [--bench]
#   --bench   also run the convolution benchmark
# BUILD_DIR chooses the build folder (default: build/ in the repository),
# JOBS the build's parallel jobs (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"

bench=0
case "${1:-}" in
  --bench) bench=1 ;;
  "") ;;
  -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "demo: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh"
upscayl="$(bash "$root/scripts/fetch-upscayl.sh")"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVEN_UPSCAYL_DIR="$upscayl" >/dev/null
# the default build also writes the identity model set into $build/models/identity
cmake --build "$build" -j"$jobs"

out="$root/out"
mkdir -p "$out"

echo "== keld: restoring a face photograph"
photo="$(bash "$root/scripts/fetch-photo.sh")"
# keld reads ./models from its current folder
run="$build/demo"
mkdir -p "$run"
ln -sfn "$build/models/identity" "$run/models"
(cd "$run" && "$build/restore/keld" "$photo" "$out/restored-astronaut.png")
echo "keld: the restored face is in $out/restored-astronaut.png (input: $photo)"

echo "== tarvo: upscaling a small photo x4"
small="$root/tests/data/tarvo-photo-32.png"
"$build/cmd/tarvo/tarvo" -i "$small" -o "$out/tarvo-photo-x4.png" -s 4
echo "tarvo: the upscaled photo is in $out/tarvo-photo-x4.png (input: $small)"

if [ "$bench" -eq 1 ] && [ -x "$build/bench/inference/bench_convolution" ]; then
  echo "== convolution benchmark"
  "$build/bench/inference/bench_convolution"
fi

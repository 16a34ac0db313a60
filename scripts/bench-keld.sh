#!/usr/bin/env bash
# Builds keld, writes the random model set (realistic weights behind an
# encoder of a real one's cost, noise on), runs one restoration of a real
# face photograph with it and prints the wall time, user time and peak memory.
#
# Usage: scripts/bench-keld.sh
# BUILD_DIR chooses the build folder (default: build/ in the repository),
# JOBS the build's parallel jobs (default: all cores). The restoration runs
# on the CPU (ORVEN_NCNN_CPU), so that figures from different machines compare.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"

case "${1:-}" in
  -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac

bash "$root/scripts/setup.sh" >&2
upscayl="$(bash "$root/scripts/fetch-upscayl.sh")"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVEN_UPSCAYL_DIR="$upscayl" >/dev/null
cmake --build "$build" -j"$jobs" --target keld random-models

[ -x /usr/bin/time ] || { echo "bench-keld: /usr/bin/time not found (run scripts/setup.sh)" >&2; exit 1; }
photo="$(bash "$root/scripts/fetch-photo.sh")"

run="$build/bench-keld"
mkdir -p "$run"
ln -sfn "$build/models/random" "$run/models"
rm -f "$run/restored.png" "$run/time.txt"

echo "== keld: one restoration with the random model set"
(cd "$run" && ORVEN_NCNN_CPU=1 /usr/bin/time -v -o time.txt "$build/restore/keld" "$photo" restored.png)

field() { sed -n "s/^[[:space:]]*$1: //p" "$run/time.txt"; }
wall="$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)')"
user="$(field 'User time (seconds)')"
sys="$(field 'System time (seconds)')"
peak_kb="$(field 'Maximum resident set size (kbytes)')"
echo "== keld benchmark ($(nproc) cores, input $(basename "$photo"))"
echo "wall time:   $wall"
echo "user time:   ${user} s"
echo "system time: ${sys} s"
echo "peak memory: $((peak_kb / 1024)) MiB (${peak_kb} kB)"

#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Safe to run again:
# packages already present are skipped.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libvulkan-dev mesa-vulkan-drivers glslang-tools glslang-dev
  libgtest-dev libgmock-dev
  libgomp1  # OpenMP run time of the upscaling tool that tarvo carries
  libopenblas-dev
  time  # GNU time: wall time, user time and peak memory for scripts/bench-keld.sh
  ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js and npm: any working npm will do (a machine may carry its own build).
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

#!/usr/bin/env bash
# Gets a real face photograph, astronaut.png (512 x 512) from Debian's
# python3-skimage package, into a cache folder and prints its path on standard
# output (nothing else goes there).
#
# Usage: scripts/fetch-photo.sh [CACHE_DIR]
#   CACHE_DIR defaults to ${XDG_CACHE_HOME:-$HOME/.cache}/orven/photos
#
# apt-get download checks the package against the signed Debian archive
# index. Safe to run again: a photo already in the cache is reused without
# touching the network.
set -euo pipefail

readonly package=python3-skimage
readonly member=./usr/lib/python3/dist-packages/skimage/data/astronaut.png

case "${1:-}" in
  -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac

cache_root="${XDG_CACHE_HOME:-${HOME:-.}/.cache}"
dest="${1:-$cache_root/orven/photos}"
photo="$dest/astronaut.png"

if [ -s "$photo" ]; then
  echo "$photo"
  exit 0
fi

command -v apt-get >/dev/null 2>&1 || { echo "fetch-photo: apt-get not found (a Debian machine is needed)" >&2; exit 1; }

mkdir -p "$dest"
work="$(mktemp -d "$dest/.fetch-XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "fetch-photo: downloading $package" >&2
# apt's own progress goes to the error stream so that standard output
# carries only the path
download() { (cd "$work" && apt-get download "$package" >&2); }
if ! download; then
  # a machine whose package lists were never fetched knows no package yet
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "fetch-photo: refreshing the package lists and trying again" >&2
  $sudo apt-get update -qq >&2 || true
  download || { echo "fetch-photo: apt-get download $package failed" >&2; exit 1; }
fi
debs=("$work/$package"_*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "fetch-photo: the download gave no package file" >&2; exit 1; }

dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" "$member"
[ -s "$work/$member" ] || { echo "fetch-photo: $member is not in $deb" >&2; exit 1; }

# the rename makes a half-copied photo impossible
mv "$work/$member" "$photo.tmp"
mv "$photo.tmp" "$photo"
echo "$photo"

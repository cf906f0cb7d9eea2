#!/usr/bin/env bash
# The real pictures of the PNG benchmark: the PNG files of a few Debian
# packages of wallpapers, icon themes and game data, fetched by name with
# `apt-get download` and unpacked with `dpkg -x` into CACHE/root once (a
# later run with the same package list reuses them). Prints CACHE/root;
# CACHE/versions names the package versions unpacked there.
#
# usage: bench/png/real_set.sh CACHE
set -euo pipefail
cache=${1:?usage: real_set.sh CACHE}
# Pinned by name: boot and desktop wallpapers (RGB, RGBA and palette
# pictures up to 2048 x 1542, two of them written with a 512-byte zlib
# window), icons (8 and 16-bit RGBA), and the pictures of three games (grey,
# palette of 1 to 8 bits, a few interlaced).
packages="desktop-base oxygen-icon-theme pingus-data neverball-data frozen-bubble-data"

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
if [[ -d $cache/root && -f $cache/packages && $(cat "$cache/packages") == "$packages" ]]; then
  echo "$cache/root"
  exit 0
fi
rm -rf "$cache/root" "$cache/debs" "$cache/packages" "$cache/versions"
mkdir -p "$cache/debs" "$cache/root"
# shellcheck disable=SC2086 # the package names are words
(cd "$cache/debs" && apt-get download -q $packages >&2)
for deb in "$cache"/debs/*.deb; do
  dpkg -x "$deb" "$cache/root"
  dpkg-deb -W --showformat='${Package} ${Version}\n' "$deb" >>"$cache/versions"
done
rm -rf "$cache/debs"
echo "$packages" >"$cache/packages"
echo "$cache/root"

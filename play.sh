#!/usr/bin/env bash
# Installs what is missing, builds Kestrin and plays the bundled production.
# On a machine without a display it renders the show with kestrin-capture.
set -euo pipefail
cd "$(dirname "$0")"
. ./.ci/packages.sh
install_packages build run

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

cd production
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../build/programs/x11/kestrin-x11
fi
echo "No display found: rendering the show with kestrin-capture instead."
../build/programs/capture/kestrin-capture --out ../capture --every 30 --sheet ../capture/sheet.png --wav ../capture/music.wav
echo "Frames: capture/frame-*.png   Contact sheet: capture/sheet.png   Music: capture/music.wav"

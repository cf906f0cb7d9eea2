#!/usr/bin/env bash
# Holds the XM player to libxmp on every module of a folder and prints the
# table of docs/xm-against-libxmp.md (markdown, one row per module).
#
#   bash bench/xm/compare.sh DIR [MORE MODULES...]
# Builds xm_compare in release mode in build-bench/ (as bench/run.sh does).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
dir=${1:?usage: compare.sh DIR [MORE MODULES...]}
shift
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BENCH=ON -DKESTRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target xm_compare >/dev/null
shopt -s nullglob
"$build/bench/xm/xm_compare" --neutral "$dir"/*.xm "$@"

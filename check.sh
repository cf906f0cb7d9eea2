#!/usr/bin/env bash
# Installs what is missing, builds Kestrin and runs every test: once as
# built, once under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# short fuzzing run of every parser of outside input.
set -euo pipefail
cd "$(dirname "$0")"
. ./.ci/packages.sh
install_packages build run test

jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

if [ -f fuzz/run.sh ]; then
  bash fuzz/run.sh "${KESTRIN_FUZZ_SECONDS:-60}"
fi

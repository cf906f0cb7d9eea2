#!/usr/bin/env bash
# Installs what is missing, builds Kestrin and runs every test: once as
# built, once under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer, and a short fuzzing run of every parser of
# outside input that gives the same verdict every time.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
. ./.ci/packages.sh
install_packages build run test

jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Leaks are errors; those inside system libraries are suppressed by name in
# tests/lsan.supp. (Add fast_unwind_on_malloc=0 to LSAN_OPTIONS for whole
# stacks when a leak's stack is cut short.)
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
   UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

if [ -f fuzz/run.sh ]; then
  bash fuzz/run.sh
fi

#!/usr/bin/env bash
# Installs what is missing, builds Kestrin (and its Win32 program) and runs
# every test: once as built (the Win32 program's under Wine), once under
# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, and a
# short fuzzing run of every parser of outside input that gives the same
# verdict every time.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
. ./.ci/packages.sh
. ./.ci/tests.sh
# Everything is installed before anything is configured: the builds look up
# what they find (node, chromium, wine, ...) when they are configured, and
# the browser tests need puppeteer-core from tests/programs/web's lock file.
install_packages build run test web
(cd tests/programs/web && npm ci --no-audit --no-fund >/dev/null)
# The studio page's editor is bundled from its lock file when build-web is built.
(cd programs/web/studio && npm ci --no-audit --no-fund >/dev/null)
export NODE_PATH=/usr/share/nodejs
# Every include within the layers its folder may see (README, Layout).
bash dev/layers/check.sh

jobs=$(nproc)
# The Win32 program, cross-built with MinGW-w64; the normal build's tests
# run it under Wine (win32_wine_tests).
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win32 -j"$jobs"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_WIN32_BUILD="$root/build-win32" \
  -DKESTRIN_WEB_BUILD="$root/build-web" >/dev/null
cmake --build build-test -j"$jobs"
run_tests build-test -j"$jobs" -LE web

# The web page, built with Emscripten in build-web; the native build's web
# tests open it in headless Chromium (puppeteer-core from tests/programs/web's lock
# file) against kestrin-capture and kestrin-xm.
# Debian's package brings Emscripten's system libraries prebuilt (its cache
# is frozen), so nothing is built into a cache here.
cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DKESTRIN_WEB=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j"$jobs"
run_tests build-test -j"$jobs" -L web

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Leaks are errors; those inside system libraries are suppressed by name in
# tests/lsan.supp. (Add fast_unwind_on_malloc=0 to LSAN_OPTIONS for whole
# stacks when a leak's stack is cut short.)
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  run_tests build-asan -j"$jobs"

if [ -f fuzz/run.sh ]; then
  bash fuzz/run.sh
fi

#!/bin/bash
# Compares two builds' programs byte for byte on the same cases:
#   dev/compare_builds/run.sh BEFORE_SRC BEFORE_BUILD AFTER_BUILD
# Outputs, standard output and error and exit status of kestrin-capture
# (frames, WAV, sheet, graph page, video frames), kestrin-dat (check, list,
# extract, decode, create, graph), kestrin-blend and kestrin-x11 (archives it
# refuses or plays for 3 s under Xvfb) on the bundled production, the broken
# productions of tests/support/broken_productions.cpp, hand-made archives and
# scripts. Inputs (and the source files the cases read) come from
# BEFORE_SRC, made once under COMPARE_DIR (default
# /tmp/kestrin-compare). The generator is compared on its own:
#   cmake --build BUILD --target production-regenerate && git status production/
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bs=$(cd "$1" && pwd); bb=$(cd "$2" && pwd); ab=$(cd "$3" && pwd)
export COMPARE_DIR=${COMPARE_DIR:-/tmp/kestrin-compare}
mkdir -p "$COMPARE_DIR"
cd "$COMPARE_DIR"
# The test productions before the PNG writer they call.
libs="$(find "$bb" -name libx11_test_support.a | head -1) $(find "$bb" -name libkestrin_png_writer.a | head -1)"
# The table's folder: tests/support since the tests mirror the source folders,
# tests/tools before.
table=$bs/tests/support
[ -f "$table/broken_productions.cpp" ] || table=$bs/tests/tools
g++ -std=c++20 -O1 -I"$bs" -I"$table" "$here/make_fixtures.cpp" "$table/broken_productions.cpp" $libs -lpng -o make_fixtures
rm -rf fixtures archives scripts && mkdir fixtures scripts
./make_fixtures fixtures "$bs/../shared/testdata" > fixtures/index.txt
python3 "$here/make_archives.py" archives "$bs/production/nivale.dat"
python3 "$here/make_scripts.py" fixtures/00 scripts
rm -rf src && mkdir src && cp -r "$bs/production" "$bs/README.md" src/
bash "$here/cases.sh" "$bb" before
bash "$here/cases.sh" "$ab" after
if diff -r out-before out-after > diff.txt; then
    echo "identical: $(ls out-after | wc -l) cases, $(find out-after -type f | wc -l) files"
else
    echo "differences (diff.txt):"; head -40 diff.txt; exit 1
fi

#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs it.
#
#   bash fuzz/run.sh [TARGET...]
#     CI (every target unless some are named): the same verdict every time on the same commit. Each target first
#     replays, in full, every input of its committed corpus fuzz/corpus/<target>/
#     (seeds, and every input that ever crashed it), its generated seeds and,
#     for png, the PNG suite and the shared regression pictures; then it fuzzes
#     a fixed number of runs with a fixed seed, starting from those inputs only.
#
#   bash fuzz/run.sh --explore SECONDS [TARGET...]
#     Exploration: random seeds, each target (default: all) for an equal share
#     of SECONDS, one after the other, with a corpus kept between calls in
#     build-fuzz/explore/<target>/corpus.
#
# Exits non-zero when any target finds a crash, a leak or a hang; the input
# that did it is left in build-fuzz/fuzz-runs/<target>/artifacts (CI) or
# build-fuzz/explore/<target>/artifacts (exploration). New corpus inputs worth
# keeping are merged into fuzz/corpus/<target>/ by hand, with -merge=1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz

mode=ci
explore_seconds=0
only=()
if [ "${1:-}" = --explore ]; then
  mode=explore
  explore_seconds=${2:?"--explore needs SECONDS"}
  shift 2
  only=("$@")
elif [[ "${1:-}" == -* ]]; then
  echo "usage: bash fuzz/run.sh [--explore SECONDS] [TARGET...]" >&2
  exit 2
else
  only=("$@")
fi

# Fuzzing runs per target in CI: about a minute each on a loaded 2-core machine.
declare -A ci_runs=([png_fuzzer]=40000 [script_fuzzer]=6000 [archive_fuzzer]=60000
                    [blender_fuzzer]=12000 [show_fuzzer]=3000 [xm_fuzzer]=20000)
# The largest input tried, per target.
declare -A max_len=([png_fuzzer]=65536 [script_fuzzer]=4096 [archive_fuzzer]=4096
                    [blender_fuzzer]=4096 [show_fuzzer]=8192 [xm_fuzzer]=131072)
# The folder of fuzz/ whose *.dict a target uses, when not its own.
declare -A dict_of=([show_fuzzer]=script)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=OFF >/dev/null
# Fuzz targets are the build's *_fuzzer executables.
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_fuzzer\)$/\1/p' | sort)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no *_fuzzer targets in $build" >&2
  exit 1
fi
if [ "${#only[@]}" -gt 0 ]; then
  for t in "${only[@]}"; do
    [[ " ${targets[*]} " == *" $t "* ]] || { echo "fuzz: no target $t" >&2; exit 2; }
  done
  targets=("${only[@]}")
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" fuzz_seed_writer

# --- seeds generated from the production ------------------------------------

plg=$root/production/nivale.plg
dat=$root/production/nivale.dat

# Entries of the production archive, and archives made of them, written by
# the project's archive and animation codecs (fuzz/seeds/seed_writer.cpp).
seed_writer=$(find "$build/fuzz" -type f -name fuzz_seed_writer -perm -u+x | head -n 1)
entry() { "$seed_writer" entry "$dat" "$1" "$2"; }
animation() { "$seed_writer" animation "$dat" "$1" "$2"; }
archive_of() { local out=$1; shift; "$seed_writer" archive "$dat" "$out" "$@"; }

# Section NAME of the production script, comment lines left out.
section() {
  awk -v name="$1" 'index($0, name) == 1 && !on { on = 1; print; next }
                    on && /^#/ { next }
                    on { print }
                    on && /^}/ { exit }' "$plg"
}

seeds_script_fuzzer() {
  local i j
  # Each scene as "b0.plg" with the next one as "b1.plg", and what they include.
  for i in 0 1 2 3 4 5 6; do
    j=$(((i + 1) % 7))
    {
      section shared.fade
      section "b$i.plg" | sed "1s/^b$i\\.plg/b0.plg/"
      section "b$j.plg" | sed "1s/^b$j\\.plg/b1.plg/"
    } >"$1/scene$i.plg"
  done
  { echo "#win32"; cat "$1/scene4.plg"; } >"$1/win32.plg"
}

seeds_show_fuzzer() {
  local i
  # Each scene as the first one, "b0.plg", which is the one drawn.
  for i in 0 1 2 3 4 5 6; do
    {
      section shared.fade
      section "b$i.plg" | sed "1s/^b$i\\.plg/b0.plg/"
    } >"$1/scene$i.plg"
  done
}

seeds_archive_fuzzer() {
  archive_of "$1/empty.dat"
  archive_of "$1/palettes.dat" fire.pal ice.pal figure.tab
  archive_of "$1/mixed.dat" dancer spinner logo.png
}

seeds_blender_fuzzer() {
  animation dancer "$1/dancer"
  animation spinner "$1/spinner"
}

seeds_png_fuzzer() {
  entry logo.png "$1/logo.png"
  entry square.png "$1/square.png"
  entry head.png "$1/head.png"
}

seeds_xm_fuzzer() {
  cp "$root/production/nivale.xm" "$1/"
  if [ -d "$root/../shared/testdata/modules" ]; then cp "$root"/../shared/testdata/modules/*.xm "$1/"; fi
}

# --- runs -------------------------------------------------------------------

# Runs a command with address-space randomisation off, so that the values the
# fuzzer's comparison tracing sees, and so the inputs it makes, are the same
# in every run with the same seed.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_layout() { setarch "$(uname -m)" -R "$@"; }
else
  echo "fuzz: cannot turn address randomisation off here; runs may differ" >&2
  fixed_layout() { "$@"; }
fi

# Every input file under the given folders, sorted, one per line.
inputs_in() {
  local d
  for d in "$@"; do find "$d" -type f ! -name 'README*'; done | LC_ALL=C sort
}

if [ "$mode" = explore ]; then
  each=$((explore_seconds / ${#targets[@]}))
  ((each >= 10)) || each=10
fi
failed=()
interrupted=0
interrupted_code=72  # libFuzzer's status for a run stopped by SIGINT, pinned
for t in "${targets[@]}"; do
  exe=$(find "$build/fuzz" -type f -name "$t" -perm -u+x | head -n 1)
  name=${t%_fuzzer}
  if [ "$mode" = ci ]; then dir=$build/fuzz-runs/$t; else dir=$build/explore/$t; fi
  seeds=$build/fuzz-runs/$t/seeds
  rm -rf "$seeds"
  mkdir -p "$seeds" "$dir/corpus" "$dir/artifacts"
  if declare -F "seeds_$t" >/dev/null; then "seeds_$t" "$seeds"; fi
  sources=("$seeds")
  [ -d "$root/fuzz/corpus/$t" ] && sources+=("$root/fuzz/corpus/$t")
  if [ "$t" = png_fuzzer ]; then
    for d in "$root/../shared/testdata/pngsuite" "$root/../shared/testdata/regressions"; do
      [ -d "$d" ] && sources+=("$(cd "$d" && pwd)")
    done
  fi

  opts=(-timeout=60 -rss_limit_mb=2048 -reload=0 -max_len="${max_len[$t]:-4096}" -close_fd_mask=1
        -artifact_prefix="$dir/artifacts/" -print_final_stats=1)
  for d in "$root/fuzz/${dict_of[$t]:-$name}"/*.dict; do [ -f "$d" ] && opts+=(-dict="$d"); done

  if [ "$mode" = ci ]; then
    # Every known input in full, then a fixed run from those inputs alone.
    mapfile -t files < <(inputs_in "${sources[@]}")
    rm -rf "$dir/corpus" && mkdir -p "$dir/corpus"
    echo "fuzz: $t: ${#files[@]} inputs, then ${ci_runs[$t]:-10000} runs"
    start=$SECONDS
    if ! (cd "$dir" && fixed_layout "$exe" "${opts[@]}" "${files[@]}" >"$dir/replay.log" 2>&1 &&
          fixed_layout "$exe" "${opts[@]}" -seed=1 -runs="${ci_runs[$t]:-10000}" "$dir/corpus" "${sources[@]}" >"$dir/log" 2>&1); then
      failed+=("$t")
      echo "fuzz: $t FAILED, see $dir/replay.log, $dir/log and $dir/artifacts" >&2
      tail -n 40 "$dir/log" "$dir/replay.log" 2>/dev/null >&2 || true
      continue
    fi
    echo "fuzz: $t clean in $((SECONDS - start)) s: $(grep -E '^#[0-9]+.*(DONE|cov)' "$dir/log" | tail -n 1)"
  else
    echo "fuzz: $t for ${each}s"
    rc=0
    (cd "$dir" && "$exe" "${opts[@]}" -interrupt_exit_code="$interrupted_code" -max_total_time="$each" \
       "$dir/corpus" "${sources[@]}" >"$dir/log" 2>&1) || rc=$?
    # Stopped by Ctrl-C or kill -INT with nothing found: not a crash, but the
    # remaining targets are not run either.
    if [ "$rc" -eq "$interrupted_code" ] && [ -z "$(ls -A "$dir/artifacts")" ]; then
      echo "fuzz: $t interrupted, nothing found: $(grep -E '^stat::number_of_executed_units' "$dir/log")"
      interrupted=1
      break
    fi
    if [ "$rc" -ne 0 ]; then
      failed+=("$t")
      echo "fuzz: $t FAILED, see $dir/log and $dir/artifacts" >&2
      tail -n 40 "$dir/log" >&2
      continue
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$dir/log" | tr '\n' ' '
    echo
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}" >&2
  exit 1
fi
if [ "$interrupted" = 1 ]; then
  echo "fuzz: interrupted" >&2
  exit 130
fi
echo "fuzz: ${#targets[@]} targets clean"

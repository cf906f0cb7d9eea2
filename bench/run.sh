#!/usr/bin/env bash
# Builds the benchmarks in release mode (build-bench/), runs every one of them
# and prints one table, each figure beside its peer measured in the same run;
# writes the table to BENCHMARKS.md with the machine, the date and the commit.
#
#   bash bench/run.sh            everything
#   SCENE_SIZES="320x240" bash bench/run.sh    fewer scene sizes (a quick look)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
jobs=${JOBS:-2}
scene_sizes=${SCENE_SIZES:-"320x240 1920x1080 3840x2160"}
out=$root/BENCHMARKS.md
log=$(mktemp -d /tmp/kestrin-bench-XXXXXX)
trap 'rm -rf "$log"' EXIT

echo "building into $build (release)..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BENCH=ON -DKESTRIN_TESTS=OFF >"$log/cmake" 2>&1 ||
  { cat "$log/cmake" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target png_bench bench_mixer blender_bench scene_bench bench_xm kestrin-dat \
  >"$log/build" 2>&1 || { tail -40 "$log/build" >&2; exit 1; }

load_before=$(uptime | sed 's/.*load average: //')
rows=$log/rows
: >"$rows"

# Every benchmark prints its rows as markdown lines beginning with "|"; the rest
# of its output (progress, its own tables) goes to the log.
run() {
  local name=$1
  shift
  echo "running $name..." >&2
  if "$@" >"$log/$name.out" 2>"$log/$name.err"; then :; else
    echo "| $name | failed (exit $?) | | | | | |" >>"$rows"
    tail -5 "$log/$name.err" >&2
  fi
  grep '^|' "$log/$name.out" >>"$rows" || true
}

# PNG decoding in process. Rows of its own if it prints them; otherwise its
# per-picture lines (name, file MB, ours, libpng, stb MB/s, ratios) become rows,
# with the mean ratio against libpng.
echo "running png_bench..." >&2
"$build/bench/png/png_bench" >"$log/png.out" 2>"$log/png.err" || echo "| PNG decode | failed | | | | | |" >>"$rows"
if grep -q '^|' "$log/png.out"; then
  grep '^|' "$log/png.out" >>"$rows"
else
  awk '
    NF >= 7 && $(NF) ~ /^[0-9.]+x$/ && $(NF-1) ~ /^[0-9.]+x$/ {
      name = $1; for (i = 2; i <= NF - 6; i++) name = name " " $i
      ours = $(NF-4); lib = $(NF-3); stb = $(NF-2); r = $(NF-1); sub(/x$/, "", r)
      n++; sum += r
      printf "| PNG decode in-process | %s | %s MB/s | libpng %s MB/s, stb_image %s MB/s | %.2fx | >= 1.5x libpng | %s |\n",
        name, ours, lib, stb, r, (r >= 1.5 ? "met" : "MISSED")
    }
    END {
      if (n) printf "| PNG decode in-process | mean over %d pictures | | libpng | %.2fx | >= 2x libpng | %s |\n",
        n, sum / n, (sum / n >= 2 ? "met" : "MISSED")
    }' "$log/png.out" >>"$rows"
fi
# The whole-process decode line, when the PNG work provides its script.
for script in "$root/bench/png/run_process.sh" "$root/bench/png/process_bench.sh"; do
  if [ -f "$script" ]; then
    echo "running $(basename "$script")..." >&2
    if BENCH_BUILD=$build bash "$script" >"$log/process.out" 2>"$log/process.err"; then
      if grep -q '^|' "$log/process.out"; then
        grep '^|' "$log/process.out" >>"$rows"
      else
        sed 's/^/| PNG decode whole process | /; s/$/ | | | | | |/' "$log/process.out" >>"$rows"
      fi
    else
      echo "| PNG decode whole process | failed | | | | | |" >>"$rows"
    fi
    break
  fi
done

run mixer "$build/bench/mixer/bench_mixer" --benchmark_repetitions=5 --benchmark_min_time=0.05s
run blender "$build/bench/blender/blender_bench"
for size in $scene_sizes; do
  run "scenes-$size" "$build/bench/scenes/scene_bench" "$root/production" "${size%x*}" "${size#*x}"
done
run xm "$build/bench/xm/bench_xm"

load_after=$(uptime | sed 's/.*load average: //')
cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cores=$(nproc)
commit=$(git -C "$root" rev-parse --short HEAD)
git -C "$root" diff --quiet HEAD -- . ':!BENCHMARKS.md' || commit="$commit (with uncommitted changes)"

{
  echo "# Benchmarks"
  echo
  echo "Made by \`bash bench/run.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit."
  echo "Machine: $cpu, $cores cores (shared); load average before $load_before, after $load_after."
  echo "Every figure is the best of several runs in processor time of the measuring thread;"
  echo "each ratio is against its peer measured in the same run. Scenes run on one core"
  echo "(the engine is single-threaded) through the capture platform, writing no file; fps from"
  echo "the median frame of each scene, music rendering timed apart."
  echo
  echo "| line | case | figure | peer | ratio | goal | verdict |"
  echo "|---|---|---|---|---|---|---|"
  cat "$rows"
  if [ -f "$root/bench/limits.md" ]; then
    echo
    cat "$root/bench/limits.md"
  fi
} >"$out"
cat "$out"

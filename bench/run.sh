#!/usr/bin/env bash
# Builds the benchmarks in release mode (build-bench/), runs every one of them
# and prints one table, each figure beside its peer measured in the same run;
# writes the table to BENCHMARKS.md with the machine, the date and the commit.
#
#   bash bench/run.sh            everything
# Knobs for a quick look (each keeps its default when unset):
#   PARTS="png mixer blender scenes xm music web"   the parts to run (web: the page in
#                                         headless Chromium, from build-web/)
#   SCENE_SIZES="320x240"                 fewer scene sizes
#   PNG_RUNS=5 PNG_PICTURES="photo-rgb8-1024 ..."  in-process PNG repetitions, pictures
#                                         (png_bench --list names them)
#   PROCESS_RUNS=9                        whole-process PNG repetitions
#   PNG_REAL_CACHE=DIR                    where the real pictures' packages are
#                                         unpacked (default build-bench/png-real)
#   BENCH_OUT=/tmp/table.md               where the table goes instead of BENCHMARKS.md
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
jobs=${JOBS:-2}
scene_sizes=${SCENE_SIZES:-"320x240 1920x1080 3840x2160"}
parts=" ${PARTS:-png mixer blender scenes xm music web} "
png_runs=${PNG_RUNS:-5}
process_runs=${PROCESS_RUNS:-9}
out=${BENCH_OUT:-$root/BENCHMARKS.md}
log=$(mktemp -d /tmp/kestrin-bench-XXXXXX)
trap 'rm -rf "$log"' EXIT

echo "building into $build (release)..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BENCH=ON -DKESTRIN_TESTS=OFF >"$log/cmake" 2>&1 ||
  { cat "$log/cmake" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target png_bench libpng_decode bench_mixer blender_bench scene_bench bench_xm music_bench kestrin-dat kestrin-capture \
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

want() { [[ $parts == *" $1 "* ]]; }

# PNG decoding in process: png_bench prints one line per picture (name, file
# MB, ours, libpng and stb_image MB/s, ours/libpng, ours/stb), which become
# rows, then for the synthetic pictures (generated and the PNG suite's) and
# for the real ones (from Debian packages, bench/png/real_set.sh) apart: the
# geometric mean of the ratios against libpng, the median and the slowest
# picture. The real set's every file is also decoded by both and compared.
if want png; then
  real_args=()
  if real_root=$(bash "$root/bench/png/real_set.sh" "${PNG_REAL_CACHE:-$build/png-real}" 2>"$log/real.err"); then
    real_args=(--real "$real_root")
    echo "checking every real PNG file against libpng..." >&2
    "$build/bench/png/png_bench" --check "$real_root" >"$log/check.out" 2>"$log/check.err" || true
    sed -n 's/^png check: \([0-9]*\) files, \([0-9]*\) decode alike, \([0-9]*\) refused by both, \([0-9]*\) differ$/\1 \2 \3 \4/p' \
      "$log/check.out" | while read -r files alike refused differ; do
      printf "| PNG decode exactness | every PNG file of the real set's packages | %s of %s files decode alike, %s refused by both | libpng | %s differ | none differs | %s |\n" \
        "$alike" "$files" "$refused" "$differ" "$([ "$differ" = 0 ] && echo met || echo MISSED)"
    done >>"$rows"
    grep -q '^| PNG decode exactness' "$rows" ||
      echo "| PNG decode exactness | failed: $(tail -1 "$log/check.out") | | | | | |" >>"$rows"
  else
    echo "| PNG decode in-process | real pictures not measured: their packages could not be fetched | | | | | |" >>"$rows"
    tail -3 "$log/real.err" >&2
  fi
  echo "running png_bench..." >&2
  # shellcheck disable=SC2086 # the picture names are words
  "$build/bench/png/png_bench" "${real_args[@]}" "$png_runs" ${PNG_PICTURES:-} >"$log/png.out" 2>"$log/png.err" ||
    echo "| PNG decode in-process | failed (a decoded image differs or a decoder failed) | | | | | |" >>"$rows"
  awk '
    function summary(g, label,   i, j, t, m, lg) {
      if (!n[g]) return
      lg = 0
      for (i = 1; i <= n[g]; i++) { s[i] = r[g, i]; lg += log(s[i]) }
      for (i = 2; i <= n[g]; i++) for (j = i; j > 1 && s[j - 1] > s[j]; j--) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
      m = n[g] % 2 ? s[(n[g] + 1) / 2] : (s[n[g] / 2] + s[n[g] / 2 + 1]) / 2
      lg = exp(lg / n[g])
      printf "| PNG decode in-process | %s: geometric mean over %d pictures (median %.2fx) | | libpng | %.2fx | >= 2x libpng | %s |\n",
        label, n[g], m, lg, (lg >= 2 ? "met" : "MISSED")
      printf "| PNG decode in-process | %s: slowest picture: %s | | libpng | %.2fx | >= 1.5x libpng | %s |\n",
        label, worst_name[g], worst[g], (worst[g] >= 1.5 ? "met" : "MISSED")
    }
    NF == 7 && $6 ~ /^[0-9.]+x$/ && $7 ~ /^[0-9.]+x$/ {
      v = $6; sub(/x$/, "", v); v += 0
      g = $1 ~ /^real-/ ? "real" : "synthetic"
      r[g, ++n[g]] = v
      if (n[g] == 1 || v < worst[g]) { worst[g] = v; worst_name[g] = $1 }
      printf "| PNG decode in-process | %s | %s MB/s | libpng %s MB/s, stb_image %s MB/s | %.2fx | >= 1.5x libpng | %s |\n",
        $1, $3, $4, $5, v, (v >= 1.5 ? "met" : "MISSED")
    }
    END { summary("synthetic", "synthetic pictures"); summary("real", "real pictures") }' "$log/png.out" >>"$rows"

  # The whole process: `kestrin-dat decode --raw` of one entry against a minimal
  # libpng program; its line is "png process: kestrin-dat decode X ms, libpng
  # program Y ms, ratio Z", then the same split into user and system time.
  echo "running run_process.sh..." >&2
  if bash "$root/bench/png/run_process.sh" "$build" "$process_runs" >"$log/process.out" 2>"$log/process.err"; then
    sed -n 's/^png process: kestrin-dat decode \([0-9.]*\) ms, libpng program \([0-9.]*\) ms, ratio \([0-9.]*\)$/\1 \2 \3/p' \
      "$log/process.out" | awk '{
        printf "| PNG decode whole process | kestrin-dat decode --raw, a 2048x2048 RGB photograph, one-entry archive | %s ms CPU | libpng program %s ms CPU | %.2fx | >= 1.3x libpng program | %s |\n",
          $1, $2, $3, ($3 >= 1.3 ? "met" : "MISSED")
      }' >>"$rows"
    # The same runs split into user and system time (the kernel's share).
    sed -n 's/^png process split: kestrin-dat user \([0-9.]*\) ms system \([0-9.]*\) ms, libpng program user \([0-9.]*\) ms system \([0-9.]*\) ms$/\1 \2 \3 \4/p' \
      "$log/process.out" | awk '{
        printf "| PNG decode whole process, user time | the same runs | %s ms user (%s ms system) | libpng program %s ms user (%s ms system) | %.2fx | | |\n",
          $1, $2, $3, $4, ($1 > 0 ? $3 / $1 : 0)
      }' >>"$rows"
    grep -q '^| PNG decode whole process' "$rows" ||
      echo "| PNG decode whole process | unreadable output: $(head -1 "$log/process.out") | | | | | |" >>"$rows"
  else
    echo "| PNG decode whole process | failed | | | | | |" >>"$rows"
    tail -5 "$log/process.err" >&2
  fi
fi

if want mixer; then run mixer "$build/bench/mixer/bench_mixer" --benchmark_repetitions=5 --benchmark_min_time=0.05s; fi
if want blender; then run blender "$build/bench/blender/blender_bench"; fi
if want scenes; then
  for size in $scene_sizes; do
    run "scenes-$size" "$build/bench/scenes/scene_bench" "$root/production" "${size%x*}" "${size#*x}"
  done
fi
if want xm; then run xm "$build/bench/xm/bench_xm"; fi
if want music; then run music "$build/bench/music/music_bench"; fi
# The web page (built apart, in build-web/, with Emscripten) against the
# native scene figures at 320x240 measured in this run.
if want web; then
  if [ -f "$root/build-web/dist/kestrin.wasm" ] && [ -d "$root/tests/programs/web/node_modules/puppeteer-core" ] &&
     command -v chromium >/dev/null && command -v node >/dev/null; then
    # The native peers: each scene's best of the scene benchmark's runs at
    # 320x240 (this run's, and three more), as the page's figures are each
    # the best of several runs; from the trimmed mean frame, as the page's
    # clock is too coarse for a median of the lightest frames.
    for i in 1 2 3; do
      "$build/bench/scenes/scene_bench" "$root/production" 320 240 >"$log/scenes-320x240-$i.out" 2>"$log/scenes-320x240-$i.err" || true
    done
    native=$(cat "$log"/scenes-320x240*.out 2>/dev/null |
      sed -n 's/^scene \([0-9]\): \([0-9]*\) fps from the trimmed mean frame.*/\1 \2/p' |
      awk '{ if ($2 > best[$1]) best[$1] = $2 } END { for (s = 1; s <= 7; ++s) if (s in best) printf "%s ", best[s] }')
    # shellcheck disable=SC2086 # one figure per scene
    run web node "$root/bench/web/web_bench.mjs" "$root/build-web/dist" "$build/programs/capture/kestrin-capture" \
      "$(command -v chromium)" "$root/production" $native
  else
    echo "| web page | not measured: needs build-web/dist, chromium, node and npm ci in tests/programs/web | | | | | |" >>"$rows"
  fi
fi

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
  echo "(the engine is single-threaded) on the headless platform, writing no file; fps from"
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

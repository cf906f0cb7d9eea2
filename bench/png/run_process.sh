#!/usr/bin/env bash
# Whole-process PNG decoding: `kestrin-dat decode --raw` of a photograph
# (2048 x 2048 RGB) in a one-entry archive, against a minimal libpng program
# (libpng_decode) decoding the same picture from its own file. Both write the
# same raw samples (checked). CPU time (user + system) of each process, so
# that other load on the machine does not count, best of RUNS runs, the two
# taking turns. Prints one line:
#
#   png process: kestrin-dat decode X ms, libpng program Y ms, ratio Z
#   png process split: kestrin-dat user U ms system S ms, libpng program user U ms system S ms
#
# (the split shows how much of each is the kernel's: page faults of the image
# and writing the samples out, which both programs pay alike)
#
# usage: bench/png/run_process.sh BUILD_DIR [RUNS]   (BUILD_DIR has kestrin-dat,
#        png_bench and libpng_decode built; RUNS defaults to 9)
set -euo pipefail
build=${1:?usage: run_process.sh BUILD_DIR [RUNS]}
runs=${2:-9}
dat=$build/programs/dat/kestrin-dat
bench=$build/bench/png/png_bench
peer=$build/bench/png/libpng_decode
for tool in "$dat" "$bench" "$peer"; do
  [[ -x $tool ]] || { echo "run_process.sh: $tool is not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --write photo-rgb8-2048 "$work/photo.png"
"$dat" create "$work/show.dat" "$work/photo.png" >/dev/null

# CPU time one run of the command takes, in hundredths of a millisecond:
# "total user system".
run_ms() {
  python3 -c '
import resource, subprocess, sys
before = resource.getrusage(resource.RUSAGE_CHILDREN)
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
user = after.ru_utime - before.ru_utime
system = after.ru_stime - before.ru_stime
print(round((user + system) * 100000), round(user * 100000), round(system * 100000))
' "$@"
}

ours=""
theirs=""
for ((i = 0; i < runs; i++)); do
  read -r o ou os < <(run_ms "$dat" decode --raw "$work/show.dat" photo.png "$work/ours.raw")
  read -r t tu ts < <(run_ms "$peer" "$work/photo.png" "$work/theirs.raw")
  if [[ -z $ours || $o -lt $ours ]]; then ours=$o ours_split="$ou $os"; fi
  if [[ -z $theirs || $t -lt $theirs ]]; then theirs=$t theirs_split="$tu $ts"; fi
done
cmp -s "$work/ours.raw" "$work/theirs.raw" || { echo "run_process.sh: the two programs' samples differ" >&2; exit 1; }
awk -v o="$ours" -v t="$theirs" \
  'BEGIN { printf "png process: kestrin-dat decode %.1f ms, libpng program %.1f ms, ratio %.2f\n", o / 100, t / 100, t / o }'
read -r ou os <<<"$ours_split"
read -r tu ts <<<"$theirs_split"
awk -v ou="$ou" -v os="$os" -v tu="$tu" -v ts="$ts" \
  'BEGIN { printf "png process split: kestrin-dat user %.1f ms system %.1f ms, libpng program user %.1f ms system %.1f ms\n", ou / 100, os / 100, tu / 100, ts / 100 }'

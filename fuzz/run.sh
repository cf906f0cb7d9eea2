#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs each for an
# equal share of SECONDS (at least 10 s each) from seeds generated out of the
# production. Exits non-zero when any target finds a crash, a leak or a hang;
# the input that did it is left in build-fuzz/fuzz-runs/<target>/artifacts.
#   bash fuzz/run.sh 60
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
build=$root/build-fuzz
runs=$build/fuzz-runs

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=OFF >/dev/null
# Fuzz targets are the build's *_fuzzer executables.
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_fuzzer\)$/\1/p' | sort)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no *_fuzzer targets in $build" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# --- seeds ------------------------------------------------------------------

plg=$root/production/nivale.plg
dat=$root/production/nivale.dat

# A little-endian 32-bit integer as raw bytes.
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }

# The bytes of archive entry NAME of the production archive: from its offset
# to the next larger offset, or to the end of the file.
entry() {
  local count offset size next=0 i o n
  count=$(od -An -t d4 -N 4 "$dat" | tr -d ' ')
  size=$(stat -c %s "$dat")
  offset=-1
  for ((i = 0; i < count; i++)); do
    n=$(dd if="$dat" bs=1 skip=$((8 + 20 * i)) count=16 status=none | tr -d '\0')
    [ "$n" = "$1" ] && offset=$(od -An -t d4 -j $((4 + 20 * i)) -N 4 "$dat" | tr -d ' ')
  done
  [ "$offset" -ge 0 ] || { echo "fuzz: no entry $1 in $dat" >&2; exit 1; }
  next=$size
  for ((i = 0; i < count; i++)); do
    o=$(od -An -t d4 -j $((4 + 20 * i)) -N 4 "$dat" | tr -d ' ')
    if [ "$o" -gt "$offset" ] && [ "$o" -lt "$next" ]; then next=$o; fi
  done
  dd if="$dat" iflag=skip_bytes,count_bytes skip="$offset" count=$((next - offset)) bs=65536 status=none
}

# An archive of the named production entries, stored under the same names.
archive_of() {
  local names=("$@") offset=$((4 + 20 * $#)) name size
  le32 $#
  for name in "${names[@]}"; do
    size=$(entry "$name" | wc -c)
    le32 $offset
    printf '%s' "$name"
    head -c $((16 - ${#name})) /dev/zero
    offset=$((offset + size))
  done
  for name in "${names[@]}"; do entry "$name"; done
}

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

seeds_archive_fuzzer() {
  le32 0 >"$1/empty.dat"
  archive_of fire.pal ice.pal figure.tab >"$1/palettes.dat"
  archive_of dancer spinner logo.png >"$1/mixed.dat"
}

seeds_blender_fuzzer() {
  entry dancer >"$1/dancer"
  entry spinner >"$1/spinner"
}

seeds_png_fuzzer() {
  entry logo.png >"$1/logo.png"
  entry square.png >"$1/square.png"
  entry head.png >"$1/head.png"
}

# --- runs -------------------------------------------------------------------

each=$((seconds / ${#targets[@]}))
((each >= 10)) || each=10
failed=()
for t in "${targets[@]}"; do
  exe=$(find "$build/fuzz" -type f -name "$t" -perm -u+x | head -n 1)
  dir=$runs/$t
  rm -rf "$dir/seeds"
  mkdir -p "$dir/seeds" "$dir/corpus" "$dir/artifacts"
  if declare -F "seeds_$t" >/dev/null; then "seeds_$t" "$dir/seeds"; fi
  extra=()
  if [ "$t" = png_fuzzer ] && [ -d "$root/../shared/testdata/pngsuite" ]; then
    extra=("$root/../shared/testdata/pngsuite")
  fi
  opts=(-max_total_time="$each" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1
        -artifact_prefix="$dir/artifacts/" -print_final_stats=1)
  case $t in
    script_fuzzer | archive_fuzzer | blender_fuzzer) opts+=(-max_len=4096) ;;
  esac
  src=$root/fuzz/${t%_fuzzer}
  for d in "$src"/*.dict; do [ -f "$d" ] && opts+=(-dict="$d"); done
  echo "fuzz: $t for ${each}s"
  if ! (cd "$dir" && "$exe" "${opts[@]}" "$dir/corpus" "$dir/seeds" "${extra[@]}" >"$dir/log" 2>&1); then
    failed+=("$t")
    echo "fuzz: $t FAILED, see $dir/log and $dir/artifacts" >&2
    tail -n 40 "$dir/log" >&2
  else
    grep -E '^stat::number_of_executed_units|^Done' "$dir/log" | tr '\n' ' '
    echo
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets clean"

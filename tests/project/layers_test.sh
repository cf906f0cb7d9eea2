#!/usr/bin/env bash
# The layering check: the source tree passes it, and each kind of wrong
# include, added to a copy of the tree, fails it with that include's line.
set -euo pipefail
source_dir=$1
check="$source_dir/dev/layers/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

if ! out=$(bash "$check" "$source_dir"); then
    echo "FAIL: the source tree breaks the layering:"; echo "$out"; failures=1
fi

# file that gets the include | the include | what the check must say
cases="
engine/driver.cpp|plugins/language.h|engine may not include plugins
gfx/bitmap.cpp|engine/show.h|gfx may not include engine
plugins/screen.cpp|kit/pixel_console.h|plugins may not include kit
base/limits.cpp|formats/byte_order.h|base may not include formats
kit/pixel_console.cpp|engine/error.h|kit may not include engine
platform/common/video.cpp|libraries/files/printable.h|platform/common may not include libraries/files
libraries/song/song_path.cpp|libraries/diagnostics/diagnostics.h|libraries/song may not include libraries/diagnostics
libraries/files/printable.cpp|programs/dat/graph_command.h|libraries/files may not include programs/dat
programs/dat/main.cpp|programs/live/live_player.h|programs/dat may not include programs/live
engine/loader.cpp|nowhere/file.h|which is in no layer
"
mkdir "$work/tree"
for d in base formats png gfx engine plugins kit platform libraries programs dev; do
    cp -r "$source_dir/$d" "$work/tree/$d"
done
rm -rf "$work/tree/programs/web/studio/node_modules"
while IFS='|' read -r file include expected; do
    [ -z "$file" ] && continue
    cp "$work/tree/$file" "$work/kept"
    printf '#include "%s"\n' "$include" >> "$work/tree/$file"
    line=$(wc -l < "$work/tree/$file")
    if out=$(bash "$check" "$work/tree"); then
        echo "FAIL: $file including $include passed the check"; failures=1
    elif ! grep -qF "$file:$line: " <<< "$out" || ! grep -qF "$expected" <<< "$out"; then
        echo "FAIL: $file including $include: expected \"$file:$line: ... $expected\", got:"; echo "$out"; failures=1
    fi
    cp "$work/kept" "$work/tree/$file"
done <<< "$cases"

# A folder of sources no layer names is refused too.
mkdir -p "$work/tree/libraries/newthing" && touch "$work/tree/libraries/newthing/a.cpp"
if out=$(bash "$check" "$work/tree" 2>&1) || ! grep -qF "libraries/newthing/a.cpp: in no layer" <<< "$out"; then
    echo "FAIL: a file in a folder no layer names was not refused: $out"; failures=1
fi
[ $failures = 0 ] && echo "layering check: the tree passes; 11 wrong includes and folders refused"
exit $failures

#!/usr/bin/env bash
# Checks that every source file includes only from the folders its layer may
# see. The layers and what each may include are written here, once; a new
# folder of sources must be given its line before the check passes.
#   dev/layers/check.sh [SOURCE_ROOT]
# Prints one line per wrong include ("FILE:LINE: FOLDER may not include
# FOLDER (PATH)") and exits 1 when there is any; tests/, bench/, fuzz/ and
# dev/ may include anything.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}

core="base formats png gfx engine plugins"
song="libraries/song"
# folder: the folders it may include besides itself, lowest layers first.
layers="
base:
formats: base
png: base
gfx: base formats png
engine: base formats png gfx
plugins: base formats png gfx engine
kit:
libraries/files:
libraries/song: $core kit libraries/files
platform/common: $core kit
platform/linux: $core kit platform/common $song
platform/win32: $core kit platform/common $song
platform/web: $core kit platform/common $song
libraries/format_files: $core libraries/files
libraries/headless: $core kit platform/common libraries/files $song libraries/format_files
libraries/diagnostics: $core kit libraries/files $song libraries/format_files
libraries/graph: $core libraries/files libraries/format_files libraries/diagnostics
libraries/editing: $core
programs/*: $core kit platform/common platform/linux platform/win32 platform/web libraries/files $song
  libraries/format_files libraries/headless libraries/diagnostics libraries/graph libraries/editing
"

# The layer a path lies in: the longest folder named above that holds it
# (kit/xm is kit; each programs/NAME is a layer of its own).
declare -A allowed=()
folders=()
current=""
while IFS= read -r line; do
    [ -z "${line// }" ] && continue
    if [[ "$line" =~ ^([a-z0-9_/*-]+):(.*)$ ]]; then
        current=${BASH_REMATCH[1]}
        folders+=("$current")
        allowed[$current]=" ${BASH_REMATCH[2]} "
    else
        allowed[$current]+=" $line "
    fi
done <<< "$layers"

layer_of() {  # prints the layer of a path, or nothing
    local path=$1 best="" f
    for f in "${folders[@]}"; do
        if [ "$f" = "programs/*" ]; then
            if [[ "$path" =~ ^programs/([^/]+)/ ]]; then
                [ ${#best} -lt 10 ] && best="programs/${BASH_REMATCH[1]}"
            fi
        elif [[ "$path" == "$f/"* ]] && [ ${#f} -gt ${#best} ]; then
            best=$f
        fi
    done
    printf '%s' "$best"
}

may_include() {  # from-layer to-layer
    local from=$1 to=$2 key=$1
    [ "$from" = "$to" ] && return 0
    [[ "$from" == programs/* ]] && key="programs/*"
    [[ "${allowed[$key]}" == *" $to "* ]]
}

cd "$root"
status=0
while IFS= read -r file; do
    from=$(layer_of "$file")
    if [ -z "$from" ]; then
        echo "$file: in no layer (give its folder a line in dev/layers/check.sh)"
        status=1
        continue
    fi
    while IFS=: read -r number include; do
        [[ "$include" == */* ]] || continue   # beside the file
        to=$(layer_of "$include")
        if [ -z "$to" ]; then
            echo "$file:$number: includes $include, which is in no layer"
            status=1
        elif ! may_include "$from" "$to"; then
            echo "$file:$number: $from may not include $to ($include)"
            status=1
        fi
    done < <(awk '{ if (match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/)) {
                        line = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", line); sub(/"$/, "", line)
                        print FNR ":" line } }' "$file")
done < <(find base formats png gfx engine plugins kit platform libraries programs \
              -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sort)
exit $status

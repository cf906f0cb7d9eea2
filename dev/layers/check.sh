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
# (kit/xm is kit; each programs/NAME is a layer of its own). One awk pass
# reads the table, then every source file's includes.
cd "$root"
find base formats png gfx engine plugins kit platform libraries programs \
     -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sort |
awk -v layers="$layers" '
function layer_of(path,    best, f, rest) {
    best = ""
    if (path ~ /^programs\/[^\/]+\//) {
        rest = substr(path, 10); sub(/\/.*/, "", rest)
        return "programs/" rest
    }
    for (f in allowed)
        if (f != "programs/*" && index(path, f "/") == 1 && length(f) > length(best)) best = f
    return best
}
function may_include(from, to,    key) {
    if (from == to) return 1
    key = from ~ /^programs\// ? "programs/*" : from
    return index(allowed[key], " " to " ") > 0
}
BEGIN {
    n = split(layers, lines, "\n")
    for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^[a-z0-9_\/*-]+:/) {
            current = substr(line, 1, index(line, ":") - 1)
            allowed[current] = " " substr(line, index(line, ":") + 1) " "
        } else if (current != "") {
            allowed[current] = allowed[current] " " line " "
        }
    }
    for (f in allowed) gsub(/[ \t]+/, " ", allowed[f])
    status = 0
}
{
    file = $0
    from = layer_of(file)
    if (from == "") {
        print file ": in no layer (give its folder a line in dev/layers/check.sh)"
        status = 1
        next
    }
    number = 0
    while ((getline text < file) > 0) {
        number++
        if (!match(text, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/)) continue
        include = substr(text, RSTART, RLENGTH); sub(/^[^"]*"/, "", include); sub(/"$/, "", include)
        if (index(include, "/") == 0) continue   # beside the file
        to = layer_of(include)
        if (to == "") {
            print file ":" number ": includes " include ", which is in no layer"
            status = 1
        } else if (!may_include(from, to)) {
            print file ":" number ": " from " may not include " to " (" include ")"
            status = 1
        }
    }
    close(file)
}
END { exit status }'

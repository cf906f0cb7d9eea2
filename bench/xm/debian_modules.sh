#!/usr/bin/env bash
# Gathers the extended modules of Debian's game packages into a folder, for
# xm_compare (see docs/xm-against-libxmp.md): downloads the packages with
# apt-get (no install), unpacks them in a temporary folder and copies every
# file that is an extended module, whatever its name, as PACKAGE-NAME.xm.
#
#   bash bench/xm/debian_modules.sh DIR [PACKAGE...]
set -euo pipefail

out=${1:?usage: debian_modules.sh DIR [PACKAGE...]}
shift
packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(ballz-data bomberclone-data ceferino-data criticalmass-data dodgindiamond2 heroes-sound-tracks
            powermanga-data ri-li-data tecnoballz-data vor)
fi
mkdir -p "$out"
work=$(mktemp -d /tmp/xm-debian-XXXXXX)
trap 'rm -rf "$work"' EXIT
# (As root, apt warns that it downloads unsandboxed into a private folder.)
(cd "$work" && apt-get download "${packages[@]}" >/dev/null 2> >(grep -v unsandboxed >&2))
for deb in "$work"/*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$work/$package"
  # An extended module begins with these 17 bytes, whatever its file is called.
  find "$work/$package" -type f -size +60c -print0 | while IFS= read -r -d '' file; do
    if head -c 17 "$file" | cmp -s - <(printf 'Extended Module: '); then
      name=$(basename "$file")
      short=${package%-data}
      cp "$file" "$out/${short%-sound-tracks}-${name%.*}.xm"
    fi
  done
done
ls "$out" | wc -l | sed 's/$/ modules in '"${out//\//\\/}"'/' >&2

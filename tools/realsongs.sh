#!/usr/bin/env bash
# Plays every file in DIR through the library and through libopenmpt and
# compares them: tools/realsongs.sh DIR. One line a file, then the totals;
# exits non-zero on any disagreement. Builds the release preset's tree.
set -euo pipefail
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: tools/realsongs.sh DIR"; exit 2; }
dir=$(realpath "$1")
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target realsongs -j "$(nproc)" >/dev/null
files=()
while IFS= read -r -d '' file; do
    files+=("$file")
done < <(find "$dir" -maxdepth 1 -type f -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no files in $dir"; exit 1; }
exec build/harness/realsongs "${files[@]}"

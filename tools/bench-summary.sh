#!/usr/bin/env bash
# Markdown tables from the raw results that tools/bench.sh leaves in OUT.
#
#   tools/bench-summary.sh OUT > OUT/summary.md
set -euo pipefail
source "$(dirname "$0")/sound-values.sh"
out=$1

echo "Machine: $(awk -F'\t' '$1 == "nproc" { print $2 " cores" }' "$out/machine.tsv"), \
$(awk -F'\t' '$1 == "cpu" { print $2 }' "$out/machine.tsv"); \
commit $(awk -F'\t' '$1 == "commit" { print $2 }' "$out/machine.tsv"), \
$(awk -F'\t' '$1 == "date" { print $2 }' "$out/machine.tsv")."
echo

echo "### Frame pass (median per call, ms; x memcpy = median of per-round ratios)"
echo
echo "| driver | picture | memcpy | frame | x memcpy | drain | flip | x memcpy | blit | x memcpy | blit of converted copy |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
awk -F'\t' '
    !/^#/ && NF == 6 { key = $1 "\t" $2; if (!(key in seen)) { seen[key] = 1; order[n++] = key }
        ms[key, $3] = $4 / 1000; x[key, $3] = $6 }
    END {
        for (i = 0; i < n; i++) {
            k = order[i]; split(k, p, "\t")
            printf "| %s | %s | %.3f | %.2f | %.0f | %.3f | %.2f | %.0f | %.2f | %.0f | %.2f |\n", p[1], p[2],
                ms[k, "memcpy"], ms[k, "frame"], x[k, "frame"], ms[k, "drain"], ms[k, "flip"],
                x[k, "flip"], ms[k, "blit"], x[k, "blit"], ms[k, "blit_converted"]
        }
    }' "$out/frame.tsv"
echo

echo "### Mix ($sound_rate Hz stereo, $sound_buffer_frames-frame buffers =" \
    "$(awk -v f="$sound_buffer_frames" -v r="$sound_rate" 'BEGIN { printf "%.2f", f * 1000 / r }') ms)"
echo
echo "| song | renderer | audio s per CPU s | CPU vs bare libopenmpt (median of rounds) | (of totals) | worst buffer CPU ms | worst buffer wall ms | 99.9% wall ms |"
echo "|---|---|---|---|---|---|---|---|"
awk -F'\t' '!/^#/ && NF == 9 { n = split($1, p, "/");
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", p[n], $2, $3, $4, $5, $7, $6, $8 }' "$out/mix.tsv"
echo
grep '^#' "$out/mix.tsv" | sed 's/^# /- /; s|/[^ ]*/||'
echo

for setting in disk none pulse; do
    echo "### Start-up, sound: $setting (ms after exec; median, min, max over the rounds)"
    echo
    echo "| figure | median | min | max |"
    echo "|---|---|---|---|"
    awk -F'\t' '!/^#/ && NF == 4 { printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$out/startup_$setting.tsv"
    grep '^# [0-9]* rounds' "$out/startup_$setting.tsv" | sed 's/^# /- /'
    echo
done

echo "### Memory"
echo
echo "| figure | value |"
echo "|---|---|"
awk -F'\t' 'NF == 2 { printf "| %s | %s |\n", $1, $2 }' "$out/memory_summary.tsv"
echo
echo "| video driver | heap allocations per s after 1 s | frames per s | allocations per frame | live blocks gained |"
echo "|---|---|---|---|---|"
awk -F'\t' 'NF == 5 { printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$out/allocs.tsv"

#!/usr/bin/env bash
# Markdown tables from the raw results that tools/bench.sh leaves in OUT;
# with --three, only the table of the program against M0 and M1.
#
#   tools/bench-summary.sh [--three] OUT > OUT/summary.md
set -euo pipefail
source "$(dirname "$0")/sound-values.sh"
three=false
if [ "$1" = --three ]; then
    three=true
    shift
fi
out=$1
paths=$(awk -F'\t' '$1 == "paths" { print $2 }' "$out/machine.tsv")

# The program against M0 (no sound) and M1 (SDL_mixer), path by path:
# medians; the ratios are medians of the per-round (per-run) ratios.
three_table() {
    echo "### The program against M0 and M1"
    echo
    echo "$(awk -F'\t' '$1 == "date" { print $2 }' "$out/machine.tsv"), commit" \
        "$(awk -F'\t' '$1 == "commit" { print $2 }' "$out/machine.tsv")," \
        "$(awk -F'\t' '$1 == "nproc" { print $2 }' "$out/machine.tsv") cores, load average" \
        "$(awk -F'\t' '$1 == "load" { print $2 }' "$out/machine.tsv") before and" \
        "$(awk -F'\t' '$1 == "load after" { print $2 }' "$out/machine.tsv") after."
    echo
    echo "| path | figure | program | M0 | M1 | ÷ M0 | ÷ M1 | goal | rounds |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for setting in $paths; do
        s=$out/startup_$setting.tsv r=$out/running_$setting.tsv
        [ -f "$s" ] && [ -f "$r" ] || continue
        awk -F'\t' -v path="$setting" '
            FNR == 1 { file++ }
            /^# [0-9]+ rounds/ { rounds = $0; sub(/^# /, "", rounds); sub(/ counted.*/, "", rounds) }
            /^# setting/ && file == 2 { runs = $0; sub(/.*, /, "", runs) }
            !/^#/ { v[file, $1] = $2 }
            function verdict(x, limit) { return x <= limit ? "met" : "**missed**" }
            END {
                if (!((1, "seen_ratio_m0") in v)) {
                    printf "| %s | exec to picture seen | | | | | | no round counted | |\n", path
                    exit
                }
                a = v[1, "seen_ratio_m0"]; b = v[1, "seen_ratio_m1"]
                printf "| %s | exec to picture seen, ms | %.1f | %.1f | %.1f | %.3f | %.3f | ≤ 1.05, ≤ 0.95: %s, %s | %s |\n",
                    path, v[1, "program_seen_ms"], v[1, "m0_seen_ms"], v[1, "m1_seen_ms"], a, b,
                    verdict(a, 1.05), verdict(b, 0.95), rounds
                if ((2, "sound_cpu_ratio_m1") in v) {
                    c = v[2, "sound_cpu_ratio_m1"]
                    printf "| %s | sound threads, %% of a core | %.2f | | %.2f | | %.3f (seconds: %.3f) | ≤ 1.0: %s | %s |\n",
                        path, v[2, "program_sound_cpu_percent"], v[2, "m1_sound_cpu_percent"], c,
                        v[2, "slice_sound_cpu_ratio_m1"], verdict(c, 1.0), runs
                } else {
                    printf "| %s | sound threads, %% of a core | %.2f | | %.2f | | | no sound played | %s |\n",
                        path, v[2, "program_sound_cpu_percent"], v[2, "m1_sound_cpu_percent"], runs
                }
                d = v[2, "peak_rss_ratio_m1"]
                printf "| %s | peak RSS, KiB | %d | %d | %d | %.3f | %.3f | ≤ 1.1 x M1: %s | %s |\n",
                    path, v[2, "program_peak_rss_kib"], v[2, "m0_peak_rss_kib"], v[2, "m1_peak_rss_kib"],
                    v[2, "peak_rss_ratio_m0"], d, verdict(d, 1.1), runs
            }' "$s" "$r"
    done
    echo
    for setting in $paths; do
        [ -f "$out/pause_$setting.tsv" ] || continue
        awk -F'\t' -v path="$setting" '!/^#/ { v[$1] = $2; m[$1] = $4 }
            END { printf "- %s: a change heard after (median, most of 10, ms): pause %.1f, %.1f; resume %.1f, %.1f; volume to 0 %.1f, %.1f (goal: within 100)\n",
                path, v["pause_heard_ms"], m["pause_heard_ms"], v["resume_heard_ms"], m["resume_heard_ms"],
                v["volume_0_heard_ms"], m["volume_0_heard_ms"] }' "$out/pause_$setting.tsv"
    done
    echo
}

if $three; then
    three_table
    exit 0
fi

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

read_frames=$(sound_value RAFTSOUND_READ_FRAMES)
echo "### Mix ($sound_rate Hz stereo, $read_frames-frame reads, as the library reads a song =" \
    "$(awk -v f="$read_frames" -v r="$sound_rate" 'BEGIN { printf "%.2f", f * 1000 / r }') ms)"
echo
echo "| song | renderer | audio s per CPU s | CPU vs bare libopenmpt (median of rounds) | (of totals) | worst buffer CPU ms | worst buffer wall ms | 99.9% wall ms |"
echo "|---|---|---|---|---|---|---|---|"
awk -F'\t' '!/^#/ && NF == 9 { n = split($1, p, "/");
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", p[n], $2, $3, $4, $5, $7, $6, $8 }' "$out/mix.tsv"
echo
grep '^#' "$out/mix.tsv" | sed 's/^# /- /; s|/[^ ]*/||'
echo

three_table

for setting in $paths; do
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

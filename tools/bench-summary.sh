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

machine() { awk -F'\t' -v key="$1" '$1 == key { print $2 }' "$out/machine.tsv"; }

# The program against M0 (no sound) and M1 (SDL_mixer), path by path, and
# the library's render against libopenmpt's, each goal with its verdict.
# Figures are medians over the rounds; the ratios are medians of the
# per-round (per-run) ratios. M1's sound threads above 20 % of a core spin:
# then its yardstick is M1 on sdl12-compat where that does not.
three_table() {
    echo "### The program against M0 and M1 (\`tools/bench.sh --three\`)"
    echo
    local took
    took=$(machine seconds)
    echo "$(machine date), commit $(machine commit), $(machine nproc) cores, load average" \
        "$(machine load) before and $(machine 'load after') after; took" \
        "$((${took:-0} / 60)) min $((${took:-0} % 60)) s."
    for setting in $paths; do
        echo "- load average as $setting began: $(machine "load at $setting")"
    done
    echo
    echo "| path | first picture, ms: program, M0, M1 | ÷ M0 | ÷ M1 | first sound at the sink, ms: program, M1 | ÷ M1 | sound after picture, ms: program (M1) | sound threads, % of a core: program, M1 | ÷ M1 | peak RSS, MiB: program, M0, M1 | rounds; runs |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
    : >"$out/goals.tsv"
    for setting in $paths; do
        s=$out/startup_$setting.tsv r=$out/running_$setting.tsv
        [ -f "$s" ] || s=/dev/null
        [ -f "$r" ] || r=/dev/null
        awk -F'\t' -v path="$setting" -v goals="$out/goals.tsv" '
            { file = FILENAME == ARGV[1] ? 1 : 2 }
            file == 1 && /^# [0-9]+ rounds/ { rounds = $0; sub(/^# /, "", rounds) }
            file == 2 && /^# [0-9]+ runs/ { runs = $0; sub(/^# /, "", runs) }
            /^# round [0-9]+ failed|^# run [0-9]+ failed|showed no picture|^cannot|^unknown/ {
                note = note "; " $0 }
            !/^#/ && NF == 4 { v[file, $1] = $2 }
            function has(f, k) { return (f, k) in v }
            function goal(name, figure, x, limit) {
                printf "%s\t%s\t%s\t%s\n", name, path, x == "" ? "–" : figure,
                    x == "" ? "not measured" : (x <= limit ? "met" : "not met") >> goals
            }
            END {
                if (rounds == "") rounds = "no round counted"
                if (runs == "") runs = "no run counted"
                sound = has(1, "sound_ratio_m1")
                pic = has(1, "seen_ratio_m0") ? sprintf("%.1f, %.1f, %.1f | %.3f | %.3f",
                    v[1, "program_seen_ms"], v[1, "m0_seen_ms"], v[1, "m1_seen_ms"],
                    v[1, "seen_ratio_m0"], v[1, "seen_ratio_m1"]) : "– | – | –"
                snd = sound ? sprintf("%.1f, %.1f | %.3f | %.1f (%.1f)", v[1, "sound_program_ms"],
                    v[1, "sound_m1_ms"], v[1, "sound_ratio_m1"], v[1, "sound_after_seen_ms"],
                    v[1, "m1_sound_after_seen_ms"]) : "no sink | – | –"
                # M1 yardstick for the sound threads: itself, unless it spins
                m1 = v[2, "m1_sound_cpu_percent"]
                ratio = has(2, "sound_cpu_ratio_m1") ? v[2, "sound_cpu_ratio_m1"] : ""
                yard = "M1"
                if (has(2, "m1_sound_cpu_percent") && m1 > 20) {
                    yard = sprintf("M1 spins (%.0f %% of a core)", m1)
                    if (has(2, "m1compat_sound_cpu_percent") && v[2, "m1compat_sound_cpu_percent"] <= 20) {
                        m1 = v[2, "m1compat_sound_cpu_percent"]; ratio = v[2, "sound_cpu_ratio_m1compat"]
                        yard = yard ": M1 on sdl12-compat"
                    }
                }
                if (!has(2, "program_sound_cpu_percent"))
                    cpu = "– | –"
                else if (ratio != "")
                    cpu = sprintf("%.2f, %.2f | %.3f", v[2, "program_sound_cpu_percent"], m1, ratio)
                else
                    cpu = sprintf("%.2f, %.2f | nothing plays", v[2, "program_sound_cpu_percent"], m1)
                if (yard != "M1") cpu = cpu " (" yard ")"
                rss = has(2, "program_peak_rss_kib") ? sprintf("%.1f, %.1f, %.1f",
                    v[2, "program_peak_rss_kib"] / 1024, v[2, "m0_peak_rss_kib"] / 1024,
                    v[2, "m1_peak_rss_kib"] / 1024) : "–"
                printf "| %s | %s | %s | %s | %s | %s; %s%s |\n", path, pic, snd, cpu, rss, rounds, runs, note
                x = has(1, "seen_ratio_m0") ? v[1, "seen_ratio_m0"] : ""
                goal("first picture ≤ 1.05 × M0", sprintf("%.3f", x), x, 1.05)
                x = has(1, "seen_ratio_m1") ? v[1, "seen_ratio_m1"] : ""
                goal("first picture ≤ 0.95 × M1", sprintf("%.3f", x), x, 0.95)
                if (path != "none") {
                    x = sound ? v[1, "sound_ratio_m1"] : ""
                    goal("first sound at the sink ≤ 0.6 × M1", sprintf("%.3f", x), x, 0.6)
                    x = sound ? v[1, "sound_after_seen_ms"] : ""
                    goal("first sound within 20 ms of the first picture", sprintf("%.1f ms", x), x, 20)
                }
                if (ratio != "") {
                    goal("sound threads CPU ≤ 1.0 × M1", sprintf("%.3f (against %s)", ratio, yard), ratio, 1.0)
                } else if (has(2, "program_sound_cpu_percent")) {
                    # Nothing plays: no more CPU than M1 either.
                    x = v[2, "program_sound_cpu_percent"] - m1
                    goal("sound threads CPU ≤ 1.0 × M1", sprintf("%.3f %% against %.3f %% of a core",
                        v[2, "program_sound_cpu_percent"], m1), x, 0)
                } else {
                    goal("sound threads CPU ≤ 1.0 × M1", "", "", 0)
                }
            }' "$s" "$r"
    done
    echo
    [ -f "$out/render.tsv" ] || : >"$out/render.tsv"
    [ -f "$out/render_instructions.tsv" ] || : >"$out/render_instructions.tsv"
    echo "The render: the library against libopenmpt's float render, 44.1 kHz stereo (\`bench_mix SONG 1 $(grep -m1 -o '[0-9]* rounds' "$out/render.tsv" | cut -d' ' -f1)\`, CPU in turns; instructions under callgrind, 20 s of song)."
    echo
    echo "| song | library ÷ libopenmpt, CPU (median of rounds) | instructions, library ÷ libopenmpt |"
    echo "|---|---|---|"
    awk -F'\t' -v goals="$out/goals.tsv" '
        { file = FILENAME == ARGV[1] ? 1 : 2 }
        file == 1 && /^# .*: missing$|bench_mix failed/ { song = $0; sub(/^# /, "", song); sub(/: [^:]*$/, "", song)
            order[n++] = song; missing[song] = 1 }
        file == 1 && !/^#/ && $2 == "library" { order[n++] = $1; cpu[$1] = $4 }
        file == 2 { ins[$1, $2] = $3 }
        END {
            for (i = 0; i < n; i++) {
                song = order[i]; name = song; sub(/.*\//, "", name)
                c = (song in cpu) ? cpu[song] : ""
                a = ins[song, "library"]; b = ins[song, "openmpt"]
                gsub(/,/, "", a); gsub(/,/, "", b)
                r = (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/ && b > 0) ? sprintf("%.4f", a / b) : "–"
                printf "| %s | %s | %s |\n", name, c == "" ? "not measured" : sprintf("%.4f", c), r
                printf "%s\t%s\t%s\t%s\n", "render ≤ 1.02 × libopenmpt", name,
                    c == "" ? "" : sprintf("%.4f (instructions %s)", c, r),
                    c == "" ? "not measured" : (c <= 1.02 ? "met" : "not met") >> goals
            }
        }' "$out/render.tsv" "$out/render_instructions.tsv"
    echo
    echo "Goals:"
    echo
    echo "| goal | where | figure | |"
    echo "|---|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$out/goals.tsv"
    echo
    echo "Of $(wc -l <"$out/goals.tsv") goals: $(grep -c '	met$' "$out/goals.tsv") met," \
        "$(grep -c '	not met$' "$out/goals.tsv") not met, $(grep -c '	not measured$' "$out/goals.tsv") not measured."
    echo
    for setting in $paths; do
        [ -f "$out/pause_$setting.tsv" ] || continue
        awk -F'\t' -v path="$setting" '!/^#/ { v[$1] = $2; m[$1] = $4 }
            END { printf "- %s: a change heard after (median, most of 10, ms): pause %.1f, %.1f; resume %.1f, %.1f; volume to 0 %.1f, %.1f\n",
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

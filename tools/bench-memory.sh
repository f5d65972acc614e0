#!/usr/bin/env bash
# Memory of the running program: resident size every second for a while, in
# the X server given by DISPLAY, its sound played through SOUND_PATH (a
# setting of bench/audiopath.h; default pulse, a PulseAudio server of its own
# with a null sink) by RUNNER (bench_soundpath).
#
#   tools/bench-memory.sh PROGRAM RUNNER WORKDIR SECONDS OUT.tsv
#
# OUT.tsv gets "second<TAB>rss_kib" rows; the summary goes to standard output.
set -euo pipefail
source "$(dirname "$0")/bench-program.sh"
program=$(realpath "$1")
runner=$(realpath "$2")
workdir=$3
seconds=$4
out=$5

cd "$workdir"
"$runner" "${SOUND_PATH:-pulse}" "$program" >/dev/null 2>&1 &
wrapper=$!
trap 'kill -9 $wrapper 2>/dev/null || true' EXIT
pid=$(program_pid $wrapper "$program") || { echo "the program did not start"; exit 1; }
trap 'kill -9 $pid $wrapper 2>/dev/null || true' EXIT

field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }

: >"$out"
us() { echo "${EPOCHREALTIME/./}"; }
start=$(us)
next=0 # microseconds after start of the next sample
while :; do
    now=$(($(us) - start))
    ((now >= seconds * 1000000)) && break
    if ((now >= next)); then
        kill -0 $pid 2>/dev/null || { echo "the program ended early"; exit 1; }
        printf '%d.%d\t%s\n' $((now / 1000000)) $((now / 100000 % 10)) "$(field VmRSS)" >>"$out"
        # Every 100 ms for the first second, then once a second.
        if ((next < 1000000)); then next=$((next + 100000)); else next=$((next + 1000000)); fi
    fi
    sleep 0.02
done
now=$(($(us) - start))
printf '%d.%d\t%s\n' $((now / 1000000)) $((now / 100000 % 10)) "$(field VmRSS)" >>"$out"
peak=$(field VmHWM)
# Each thread's share of a core and its wake-ups per second over the run,
# in the order the threads were made (the first is the main thread).
ticks=$(getconf CLK_TCK)
n=0
for task in $(ls /proc/$pid/task | sort -n); do
    n=$((n + 1))
    switches=$(awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "/proc/$pid/task/$task/status")
    awk -v ticks="$ticks" -v s="$seconds" -v n=$n -v switches="$switches" '{
        printf "thread%d_cpu_percent\t%.1f\nthread%d_wakeups_per_s\t%.0f\n", n,
            ($14 + $15) * 100 / ticks / s, n, switches / s }' "/proc/$pid/task/$task/stat"
done >"$out.threads"
{
    kill -9 $pid
    wait $wrapper || true
} 2>/dev/null
trap - EXIT

# RSS at one second in, its largest value after that, and at the end (KiB).
awk -v peak="$peak" '
    $1 >= 1 && !seen { first = $2; seen = 1 }
    seen && $2 > most { most = $2 }
    { last = $2; end = $1 }
    END {
        printf "rss_at_1s_kib\t%d\nrss_max_after_1s_kib\t%d\nrss_end_kib\t%d\n", first, most, last
        printf "growth_after_1s_kib\t%d\npeak_rss_kib\t%d\nseconds\t%.0f\n", last - first, peak, end
    }' "$out"
cat "$out.threads"
rm -f "$out.threads"

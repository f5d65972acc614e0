#!/usr/bin/env bash
# Heap allocations of the running program after its first second, per second
# and per frame, its sound played through SOUND_PATH (a setting of
# bench/audiopath.h; default pulse, a PulseAudio server of its own with a
# null sink) by RUNNER (bench_soundpath). The video driver comes from the
# environment.
#
#   tools/bench-allocs.sh PROGRAM RUNNER COUNTER.so WORKDIR SECONDS LABEL
#
# Prints "label<TAB>allocations/s<TAB>frames/s<TAB>allocations/frame<TAB>live growth".
set -euo pipefail
source "$(dirname "$0")/bench-program.sh"
program=$(realpath "$1")
runner=$(realpath "$2")
counter=$(realpath "$3")
cd "$4"
seconds=$5
label=$6
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The counter goes into the program alone, not the server or the runner.
BENCH_ALLOCS=$log "$runner" "${SOUND_PATH:-pulse}" \
    env LD_PRELOAD="$counter" "$program" >/dev/null 2>&1 &
wrapper=$!
pid=$(program_pid $wrapper "$program") || { echo "the program did not start"; exit 1; }
sleep "$seconds"
{
    kill -9 $pid
    wait $wrapper || true
} 2>/dev/null

# From second 1 to the last whole second.
awk -F'\t' -v label="$label" -v pid=$pid '
    $1 == pid { row[$2] = $0; n = $2 }
    END {
        split(row[1], a, "\t"); split(row[n], b, "\t")
        s = b[2] - a[2]
        printf "%s\t%.1f\t%.1f\t%.3f\t%d\n", label, (b[3] - a[3]) / s, (b[5] - a[5]) / s,
            (b[3] - a[3]) / (b[5] - a[5]), (b[3] - b[4]) - (a[3] - a[4])
    }' "$log"

#!/usr/bin/env bash
# Heap allocations of the running program after its first second, per second
# and per frame, with sound through SDL's disk driver at real-time pace. The
# video driver comes from the environment.
#
#   tools/bench-allocs.sh PROGRAM COUNTER.so WORKDIR SECONDS LABEL
#
# Prints "label<TAB>allocations/s<TAB>frames/s<TAB>allocations/frame<TAB>live growth".
set -euo pipefail
source "$(dirname "$0")/sound-values.sh"
program=$(realpath "$1")
counter=$(realpath "$2")
cd "$3"
seconds=$4
label=$5
log=$(mktemp)
trap 'rm -f "$log"' EXIT

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null SDL_DISKAUDIODELAY=$sound_buffer_ms BENCH_ALLOCS=$log \
    LD_PRELOAD=$counter "$program" >/dev/null 2>&1 &
pid=$!
sleep "$seconds"
{
    kill -9 $pid
    wait $pid || true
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

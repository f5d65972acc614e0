#!/usr/bin/env bash
# Builds the benchmarks and runs them all, writing raw figures, summary.md
# and plots into OUT (default build-bench/results), in some 13 minutes: the
# memory run (MEMORY_SECONDS, default 600) goes on in the background.
# With --three, only the goals: the program against M0 and M1 on every sound
# path (start-up to the first picture and to the first sound at the sink, the
# sound threads' CPU, peak RSS) and the library's render against
# libopenmpt's, some 9 minutes. Both print that table, each goal met or not,
# at the end; a failed round is retried and counted there.
# With --still, only a still picture's CPU on each SDL 1.2 and display
# (bench_still, STILL_RUNS rounds of STILL_SECONDS), some four minutes.
#
#   tools/bench.sh [--three | --still] [OUT]
#
# Needs Xvfb, valgrind and gnuplot (tools/install-deps.sh --test, plus gnuplot-nox).
set -euo pipefail
cd "$(dirname "$0")/.."
three=false
still=false
case ${1:-} in
--three) three=true && shift ;;
--still) still=true && shift ;;
esac
root=$PWD
build=$root/build-bench
out=$(realpath -m "${1:-$build/results}")
memory_seconds=${MEMORY_SECONDS:-600}
frame_rounds=${FRAME_ROUNDS:-15}
mix_rounds=${MIX_ROUNDS:-30}
startup_runs=${STARTUP_RUNS:-20}
running_runs=${RUNNING_RUNS:-20}
running_seconds=${RUNNING_SECONDS:-3}
still_runs=${STILL_RUNS:-3}
still_seconds=${STILL_SECONDS:-10}
# Where the sound goes (bench/audiopath.h).
sound_paths=${SOUND_PATHS:-none pulse pipewire alsa-pipewire alsa-pulse}
# The songs the render is measured on: the shipped one and two real ones.
corpus=$root/../shared/corpus/xm
render_songs=${RENDER_SONGS:-data/coppermoth.xm:$corpus/8minutes.xm:$corpus/wuschel.xm}
began=$(date +%s)

cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-$(nproc)}" >/dev/null
mkdir -p "$out"
bin=$build/bench

# Runs its command under an X server of its own.
xrun=$build/harness/xrun

{
    echo "date	$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "commit	$(git rev-parse --short HEAD)"
    echo "nproc	$(nproc)"
    echo "cpu	$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
    echo "load	$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "paths	$sound_paths"
} >"$out/machine.tsv"

# The program against M0 and M1, in turns, on every sound path.
three_programs() {
    for setting in $sound_paths; do
        echo "start-up and playing: $setting"
        echo "load at $setting	$(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.tsv"
        "$xrun" "$bin/bench_startup" "$bin/libbench_stamps.so" "$build/raftlamp" \
            "$bin/bench_minimal" "$bin/bench_minimal_mixer" "$root" "$startup_runs" \
            "$out/startup_programs.log" "$setting" >"$out/startup_$setting.tsv" ||
            echo "  not every round counted: see $out/startup_$setting.tsv"
        "$xrun" "$bin/bench_running" "$bin/libbench_stamps.so" "$build/raftlamp" \
            "$bin/bench_minimal" "$bin/bench_minimal_mixer" "$root" "$running_runs" \
            "$running_seconds" "$setting" >"$out/running_$setting.tsv" ||
            echo "  not every run counted: see $out/running_$setting.tsv"
        # How soon a pause or a volume change is heard, through a server.
        case $setting in
        pulse | pipewire)
            "$bin/bench_pause" data/coppermoth.xm 10 "$setting" >"$out/pause_$setting.tsv" ||
                echo "  a change went unheard: see $out/pause_$setting.tsv" ;;
        esac
    done
    echo "load after	$(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.tsv"
}

# The library's render against libopenmpt's float render, song by song: CPU
# in turns (bench_mix), and instructions, which the machine's load cannot move.
render() {
    echo "render"
    : >"$out/render.tsv"
    : >"$out/render_instructions.tsv"
    local IFS=:
    for song in $render_songs; do
        if [ ! -f "$song" ]; then
            echo "# $song: missing" >>"$out/render.tsv"
            continue
        fi
        "$bin/bench_mix" "$song" 1 "$mix_rounds" >>"$out/render.tsv" ||
            echo "# $song: bench_mix failed" >>"$out/render.tsv"
        for renderer in openmpt library; do
            count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
                "$bin/bench_mixcount" "$song" "$renderer" 20 2>&1 | awk '/Collected/ { print $4 }')
            printf '%s\t%s\t%s\n' "$song" "$renderer" "${count:--}" >>"$out/render_instructions.tsv"
        done
    done
}

took() {
    echo "seconds	$(($(date +%s) - began))" >>"$out/machine.tsv"
}

# A still picture: the whole program's CPU, by SDL and display.
still_picture() {
    echo "a still picture"
    "$bin/bench_still" "$build/raftlamp" "$still_runs" "$still_seconds" >"$out/still.md" ||
        echo "  not every run counted: see $out/still.md"
}

if $still; then
    still_picture
    cat "$out/still.md"
    exit 0
fi

if $three; then
    three_programs
    render
    took
    tools/bench-summary.sh --three "$out" | tee "$out/three.md"
    exit 0
fi

echo "memory: ${memory_seconds} s in the background"
"$xrun" tools/bench-memory.sh "$build/raftlamp" "$bin/bench_soundpath" "$root" "$memory_seconds" \
    "$out/memory.tsv" >"$out/memory_summary.tsv" 2>&1 &
soak=$!

echo "frame pass"
: >"$out/frame.tsv"
for size in "320 200" "640 480" "1920 1080" "3840 2160"; do
    SDL_VIDEODRIVER=dummy "$bin/bench_frame" $size "$frame_rounds" >>"$out/frame.tsv"
    "$xrun" "$bin/bench_frame" $size "$frame_rounds" >>"$out/frame.tsv"
    # The X server's own depth, for comparison: no conversion at the flip.
    "$xrun" "$bin/bench_frame" $size "$frame_rounds" 32 >>"$out/frame.tsv"
done

echo "mix"
"$bin/bench_densesong" "$out/dense.xm"
{
    "$bin/bench_mix" data/coppermoth.xm 2 "$mix_rounds"
    "$bin/bench_mix" "$out/dense.xm" 2 "$mix_rounds"
} >"$out/mix.tsv"
# The same comparison in instructions, which the machine's load cannot move.
for song in data/coppermoth.xm "$out/dense.xm"; do
    for renderer in openmpt library; do
        count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
            "$bin/bench_mixcount" "$song" "$renderer" 20 2>&1 | awk '/Collected/ { print $4 }')
        echo "$(basename "$song")	$renderer	$count"
    done
done >"$out/mix_instructions.tsv"

three_programs
render

echo "allocations"
{
    SDL_VIDEODRIVER=dummy tools/bench-allocs.sh "$build/raftlamp" "$bin/bench_soundpath" \
        "$bin/libbench_allocs.so" . 11 dummy
    "$xrun" tools/bench-allocs.sh "$build/raftlamp" "$bin/bench_soundpath" \
        "$bin/libbench_allocs.so" . 11 x11
} >"$out/allocs.tsv"

still_picture

echo "waiting for the memory run"
wait "$soak"

gnuplot -e "dir='$out'" bench/plot.gp
took
tools/bench-summary.sh "$out" >"$out/summary.md"
tools/bench-summary.sh --three "$out"
echo "results in $out: summary.md, frame.png, memory.png and the raw figures"

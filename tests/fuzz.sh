#!/bin/sh
# Fuzzes the song loader and render step: tests/fuzz.sh [seconds] [workers]
# (default 1800 s, 6 workers). Needs clang. Builds into build-fuzz unless
# BUILD_DIR names another tree; new inputs collect in <build>/fuzz/work and
# any faulting input in <build>/fuzz/artifacts. Copy those into
# tests/corpus/song once fixed, so the replay test keeps them.
set -e
cd "$(dirname "$0")/.."
src=$(pwd)
dir=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$dir" -DRAFTLAMP_FUZZ=ON -DRAFTLAMP_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target fuzz_song -j"$(nproc)" >/dev/null
mkdir -p "$dir/fuzz/work" "$dir/fuzz/artifacts"
cd "$dir/fuzz"
exec ../tests/fuzz_song -fork="${2:-6}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="${1:-1800}" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -dict="$src/tests/fuzz_song.dict" -artifact_prefix=artifacts/ work "$src/tests/corpus/song"

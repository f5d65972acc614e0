#!/usr/bin/env bash
# Fuzzes the song loader and render step: tools/fuzz.sh [seconds] [workers]
# (default 1800 s, 6 workers). Builds libopenmpt with the fuzzer's coverage
# once, into a cache outside the checkout (RAFTLAMP_FUZZ_DEPS, default below),
# then the fuzz preset against it. New inputs collect in build-fuzz/fuzz/work
# and any faulting input in build-fuzz/fuzz/artifacts. Copy those into
# tests/corpus/song once fixed, so the replay test keeps them.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
tools/install-deps.sh --test
export RAFTLAMP_FUZZ_DEPS=${RAFTLAMP_FUZZ_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/raftlamp/fuzz-deps}
tools/fuzz-deps.sh "$RAFTLAMP_FUZZ_DEPS"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_song -j "$(nproc)" >/dev/null
mkdir -p build-fuzz/fuzz/work build-fuzz/fuzz/artifacts
cd build-fuzz/fuzz
exec ../tests/fuzz_song -fork="${2:-6}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="${1:-1800}" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -dict="$src/tests/fuzz_song.dict" -artifact_prefix=artifacts/ work "$src/tests/corpus/song"

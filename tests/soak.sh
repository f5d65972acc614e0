#!/bin/sh
# Soak run of the real program: tests/soak.sh [seconds] (default 600).
# Needs Xvfb. Builds into build-soak unless BUILD_DIR names another tree.
set -e
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-soak}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target raftlamp_soak -j"$(nproc)" >/dev/null
SDL_AUDIODRIVER=dummy exec "$dir/tests/raftlamp_soak" "${1:-600}"

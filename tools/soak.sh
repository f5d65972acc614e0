#!/usr/bin/env bash
# Soak run of the real program: tools/soak.sh [seconds] (default 600).
# Needs Xvfb (tools/install-deps.sh --test). Builds the bench preset.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_soak -j "$(nproc)" >/dev/null
SDL_AUDIODRIVER=dummy exec build-bench/bench/bench_soak "${1:-600}"

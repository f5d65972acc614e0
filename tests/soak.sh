#!/usr/bin/env bash
# Soak run of the real program: tests/soak.sh [seconds] (default 600).
# Needs Xvfb (tools/install-deps.sh --test). Builds the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target raftlamp_soak -j "$(nproc)" >/dev/null
SDL_AUDIODRIVER=dummy exec build/tests/raftlamp_soak "${1:-600}"

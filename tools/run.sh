#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program with its shipped data.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRAFTLAMP_TESTS=OFF -DRAFTLAMP_BENCH=OFF
cmake --build build -j "$(nproc)"
exec build/raftlamp

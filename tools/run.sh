#!/usr/bin/env bash
# Installs what is needed, builds the program alone (preset app, in
# build-app/, so that no test tree goes stale) and runs it with its data.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset app
exec build-app/raftlamp

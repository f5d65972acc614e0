#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program with its shipped data.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
# The program alone: the tests need the packages of install-deps.sh --test.
cmake --preset release -DRAFTLAMP_TESTS=OFF
cmake --build --preset release -j "$(nproc)"
exec build/raftlamp

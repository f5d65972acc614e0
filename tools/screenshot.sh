#!/usr/bin/env bash
# Builds what is needed, runs the program with the shipped data under an X
# server of its own, and writes docs/screenshot.png from the window's pixels
# as the server holds them. Needs the test packages (tools/install-deps.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."

# Configured every time, so that a new target is known to an old build tree.
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target raftlamp screenshot
mkdir -p docs
build/harness/screenshot build/raftlamp data docs/screenshot.png

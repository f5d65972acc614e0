#!/usr/bin/env bash
# Installs what is needed, builds the Windows program (tools/windows.sh) and
# tests it: the shipped folder and the generators under Wine (preset
# windows), then the end-to-end tests against raftlamp.exe under Wine, driven
# from a Linux build (preset wine). Arguments go to both configure steps
# (.ci/run passes -DRAFTLAMP_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

tools/install-deps.sh --test --windows --wine
JOBS=$jobs tools/windows.sh "$@"
ctest --preset windows -j "$jobs"

cmake --preset wine "$@"
cmake --build --preset wine -j "$jobs"
ctest --preset wine -j "$jobs"

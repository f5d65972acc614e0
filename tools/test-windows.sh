#!/usr/bin/env bash
# Installs what is needed, builds the Windows program (tools/windows.sh) and
# tests it: the shipped folder and the generators under Wine (preset
# windows), then the end-to-end tests against raftlamp.exe under Wine, driven
# from a Linux build (preset wine). Arguments go to the Windows configure step
# (RAFTLAMP_WERROR=ON in the environment makes warnings errors, as in CI).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

tools/install-deps.sh --test --windows --wine
JOBS=$jobs tools/windows.sh "$@"
ctest --preset windows -j "$jobs"

# One Windows program at a time (the preset says so): under Wine, SDL's timer
# start now and then crashes a program that exits soon after it (signal 11)
# while many Wine programs run at once. A bare SDL_Init(SDL_INIT_TIMER) and
# exit crashed 6 times in 80 with 8 at a time; the program one at a time, 0
# times in 100.
CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset wine

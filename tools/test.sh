#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: once as
# released, once under AddressSanitizer and UBSan. Arguments go to both
# configure steps (.ci/run passes -DRAFTLAMP_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --test

for preset in release sanitize; do
    cmake --preset "$preset" "$@"
    cmake --build --preset "$preset" -j "$(nproc)"
    ctest --preset "$preset" -j "$(nproc)"
done

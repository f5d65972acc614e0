#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: once as
# released, once under AddressSanitizer and UBSan. RAFTLAMP_WERROR=ON makes
# warnings errors (CI sets it). Every suite runs whatever the one before
# did; the end names those that failed.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --test

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
failed=()
for preset in release sanitize; do
    cmake --workflow --preset "$preset" || failed+=("$preset")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "Suites that failed: ${failed[*]}"
    exit 1
fi
echo "Suites passed: release sanitize"

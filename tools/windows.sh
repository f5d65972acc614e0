#!/usr/bin/env bash
# Builds the program for 32-bit Windows: installs the cross tools, builds the
# libraries once into a cache outside the checkout, and leaves the folder
# build-windows/raftlamp/ and its zip build-windows/raftlamp.zip. Arguments
# go to the configure step.
#   RAFTLAMP_WINDOWS_DEPS  where the libraries are cached (default below)
#   SDL_IMAGE_TARBALL      SDL_image 1.2's source (see tools/windows-deps.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --windows
export RAFTLAMP_WINDOWS_DEPS=${RAFTLAMP_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/raftlamp/windows-deps}
tools/windows-deps.sh "$RAFTLAMP_WINDOWS_DEPS"

cmake --preset windows "$@" >/dev/null
cmake --build --preset windows -j "${JOBS:-$(nproc)}"
rm -f build-windows/raftlamp.zip
(cd build-windows && cmake -E tar cf raftlamp.zip --format=zip raftlamp)
echo "build-windows/raftlamp/ and build-windows/raftlamp.zip are ready"

#!/usr/bin/env bash
# Builds the program for 32-bit Windows: installs the cross tools, builds the
# libraries once into a cache outside the checkout, and leaves in
# build-windows/ the folder raftlamp/ as built, and what is handed out: the
# zip, the installer and the debug zip (packaging/windows/). Arguments go to
# the configure step.
#   RAFTLAMP_WINDOWS_DEPS  where the libraries are cached (default below)
#   SDL_IMAGE_TARBALL      SDL_image 1.2's source (see tools/windows-deps.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --windows
export RAFTLAMP_WINDOWS_DEPS=${RAFTLAMP_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/raftlamp/windows-deps}
tools/windows-deps.sh "$RAFTLAMP_WINDOWS_DEPS"

cmake --preset windows "$@" >/dev/null
cmake --build --preset windows -j "${JOBS:-$(nproc)}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
echo "build-windows/raftlamp/ (with symbols), raftlamp-$version-win32.zip," \
    "raftlamp-$version-win32-debug.zip and raftlamp-$version-setup.exe are ready in build-windows/"

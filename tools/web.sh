#!/usr/bin/env bash
# Builds the web page with Debian's emscripten: installs what it needs,
# builds the libraries once into a cache outside the checkout, and leaves the
# folder build-web/raftlamp/ (index.html, raftlamp.<hash>.js and .wasm,
# raftsound.<hash>.wasm, data/, the page's service worker, manifest and icons, the
# code's compressed copies, licenses/ and SOURCES.txt), which any web server
# can serve as it is, its zip build-web/raftlamp-web.zip and the source of
# what it holds, build-web/raftlamp-web-source.zip.
# Arguments go to the configure step.
#   RAFTLAMP_WEB_DEPS  where the libraries are cached (default below)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --web
export RAFTLAMP_WEB_DEPS=${RAFTLAMP_WEB_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/raftlamp/web-deps}
tools/web-deps.sh "$RAFTLAMP_WEB_DEPS"

emcmake cmake --preset web "$@" >/dev/null
cmake --build --preset web -j "${JOBS:-$(nproc)}"
rm -f build-web/raftlamp-web.zip
(cd build-web && cmake -E tar cf raftlamp-web.zip --format=zip raftlamp)
echo "build-web/raftlamp/, build-web/raftlamp-web.zip and its source, build-web/raftlamp-web-source.zip, are ready"

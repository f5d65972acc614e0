#!/usr/bin/env bash
# Builds the web page (tools/web.sh) and the desktop program, then tests the
# page in Debian's Chromium and Firefox ESR, headless, driven by
# puppeteer-core (pinned in tests/web/package-lock.json), against the
# desktop's own decoding of its pictures and songs, with the browsers' sound
# going to a PulseAudio server of the tests' own. RAFTLAMP_BROWSERS
# (chromium,firefox) picks the browsers. Arguments go to both configure steps.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --test --web-test
tools/web.sh "$@"
cmake --preset release "$@" >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target raftlamp webcheck
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

export RAFTLAMP_WEB=$PWD/build-web/raftlamp RAFTLAMP_WEB_ZIP=$PWD/build-web/raftlamp-web.zip
export RAFTLAMP_WEBCHECK=$PWD/build/tests/web/webcheck
export RAFTLAMP_PROGRAM=$PWD/build/raftlamp
# Songs other people wrote, when the machine has them next to the checkout.
export RAFTLAMP_CORPUS=$PWD/../shared/corpus/xm
node --test tests/web/page.test.mjs

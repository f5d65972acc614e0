#!/usr/bin/env bash
# Builds the web page (tools/web.sh) and the desktop program, then tests the
# page in Debian's Chromium, headless, driven by puppeteer-core (pinned in
# tests/web/package-lock.json), against the desktop's own decoding of its
# pictures and songs. Arguments go to both configure steps.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --test --web-test
tools/web.sh "$@"
cmake --preset release "$@" >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target raftlamp webcheck
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

export RAFTLAMP_WEB=$PWD/build-web/raftlamp
export RAFTLAMP_WEBCHECK=$PWD/build/tests/web/webcheck
export RAFTLAMP_PROGRAM=$PWD/build/raftlamp
# Songs other people wrote, when the machine has them next to the checkout.
export RAFTLAMP_CORPUS=$PWD/../shared/corpus/xm
node --test tests/web/page.test.mjs

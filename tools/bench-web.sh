#!/usr/bin/env bash
# The web page's figures (docs/performance.md): builds the page and the least
# SDL page that shows the same picture, then bench/web/bench.mjs times both
# in Debian's Chromium. Arguments: [TURNS] [SECONDS] (default 15 and 10).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --web-test
tools/web.sh >/dev/null
cmake --build --preset web --target raftlamp_web_minimal >/dev/null
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
RAFTLAMP_WEB=$PWD/build-web/raftlamp node bench/web/bench.mjs build-web/bench/minimal "$@"

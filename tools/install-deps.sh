#!/usr/bin/env bash
# Installs, from Debian's packages, what building needs; with --test, also
# what the test suite needs.
set -euo pipefail

packages=(cmake make g++ pkg-config libsdl1.2-dev libsdl-image1.2-dev libopenmpt-dev libpng-dev)
if [ "${1:-}" = --test ]; then
    packages+=(libgtest-dev zlib1g-dev xvfb libx11-dev libxtst-dev binutils-mingw-w64-i686
        libxmp-dev clang libclang-rt-14-dev clang-format valgrind gnuplot-nox)
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"

#!/usr/bin/env bash
# Builds libopenmpt from Debian's source package with clang, libFuzzer's
# coverage, ASan and UBSan, so that the fuzzer sees inside the decoder and the
# sanitizers check it. A shared library, as Debian builds it, with the same
# codecs (zlib, mpg123, ogg, vorbis from the system). The fuzz preset reads
# PREFIX from RAFTLAMP_FUZZ_DEPS (tools/fuzz.sh sets it). Does nothing when
# PREFIX already holds this build.
#
#   tools/fuzz-deps.sh PREFIX
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

# The prefix is complete when its stamp names this script, the source
# fetcher and the compiler.
stamp=$prefix/.raftlamp-deps
want=$({ cat "$0" "$here/deb-source.sh"; clang --version; } | sha256sum | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
    echo "Fuzz dependencies up to date in $prefix"
    exit 0
fi
rm -rf "$stamp" "$prefix"/lib/libopenmpt.* "$prefix"/include/libopenmpt

"$here/install-deps.sh" --fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/deb-source.sh" "$work" libopenmpt

# The same instrumentation as our own code in the fuzz preset.
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export CC=clang CXX=clang++
export CFLAGS="-O2 -g $sanitize" CXXFLAGS="-O2 -g $sanitize" LDFLAGS="-fsanitize=address,undefined"
# configure runs what it builds; a leak there is none of ours.
export ASAN_OPTIONS=detect_leaks=0
log=$work/build.log
quiet() { "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }; }

cd "$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libopenmpt-*')"
quiet ./configure --prefix="$prefix" --disable-static --enable-shared \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc
quiet make -j"${JOBS:-$(nproc)}" install
rm -f "$prefix"/lib/*.la

echo "$want" >"$stamp"
echo "Fuzz dependencies built in $prefix"

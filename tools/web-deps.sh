#!/usr/bin/env bash
# Builds the web page's libraries from Debian's source packages into PREFIX,
# as static WebAssembly libraries with Debian's emscripten: libopenmpt and
# what it reads compressed samples with (zlib, libogg, libvorbis, mpg123).
# SDL 1.2 and the picture loader come with emscripten itself. Each library's
# licence goes to PREFIX/share/licenses/<library>/, taken from the source it
# was built from, and PREFIX/share/licenses/sources.txt names those sources
# and how they were built. Does nothing when PREFIX already holds what this
# script builds.
#
#   tools/web-deps.sh PREFIX
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)

# The prefix is complete when its stamp names this script, the source
# fetcher and the compiler.
stamp=$prefix/.raftlamp-deps
want=$({ cat "$0" "$here/deb-source.sh"; emcc --version; } | sha256sum | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
    echo "Web dependencies up to date in $prefix"
    exit 0
fi
rm -f "$stamp"

# Debian's emcc needs acorn from Debian's node folder, which a node of
# another origin does not search (the web preset says the same for the
# program); and node 20's own fetch breaks the generated programs that
# configure runs.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line a step, the build being quiet otherwise (about three minutes in all).
step() { echo "web-deps: $*"; }

step "fetching the sources"
"$here/deb-source.sh" "$work" zlib libogg libvorbis mpg123 libopenmpt
src() { find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1" | head -n 1; }

# --- build ---
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
# emconfigure points pkg-config at its own sysroot, and adds this.
export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# libopenmpt reports a broken file by throwing inside itself: without
# exceptions, that would abort the page. WebAssembly's own exceptions, which
# both browsers have: emscripten's JavaScript ones pass every call that may
# throw through JavaScript, 13 % more wasm (docs/performance.md). Built for size,
# and as LLVM bitcode (-flto) that the page's link optimises with its own
# code: 30 % less code than -O2, every format and codec kept
# (docs/performance.md).
export CFLAGS="-Oz -flto" CXXFLAGS="-Oz -flto -fwasm-exceptions"
# Each step's output goes to a log, shown only when the step fails.
log=$work/build.log
quiet() { "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }; }
# No --host: the sources' config.sub does not know emscripten's triple, and
# emconfigure runs the configure tests' programs with node anyway.
# A failed check says why only in config.log: its end is shown too.
configure() {
    quiet emconfigure ./configure --prefix="$prefix" --disable-shared --enable-static "$@" ||
        { tail -n 60 config.log >&2; return 1; }
}

step "building zlib"
cd "$(src 'zlib-*')"
quiet emconfigure ./configure --static --prefix="$prefix"
quiet emmake make -j"$jobs" libz.a
quiet emmake make install

step "building libogg"
cd "$(src 'libogg-*')"
configure
quiet emmake make -j"$jobs" install

step "building libvorbis"
cd "$(src 'libvorbis-*')"
configure --with-ogg="$prefix" --disable-oggtest --disable-docs --disable-examples
quiet emmake make -j"$jobs" install

step "building mpg123"
cd "$(src 'mpg123-*')"
# The decoder library alone, in portable C.
configure --disable-components --enable-libmpg123 --with-cpu=generic_fpu
quiet emmake make -j"$jobs" install

step "building libopenmpt"
cd "$(src 'libopenmpt-*')"
configure --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
    --with-zlib --with-mpg123 --with-ogg --with-vorbis --with-vorbisfile \
    --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sdl2 \
    --without-sndfile --without-flac
quiet emmake make -j"$jobs" install

# The static libraries' users need their private parts too, and CMake's
# pkg_check_modules reads only the public ones.
sed -i -e 's/^Requires\.private:/Requires:/' -e '/^Libs:/{N;s/\nLibs\.private:/ /}' \
    "$prefix/lib/pkgconfig/libopenmpt.pc"

# --- notices ---
# What the page must carry: each library's own licence text and Debian's
# copyright file of its package, and where each source comes from.
licenses=$prefix/share/licenses
rm -rf "$licenses"
notice() { # NAME FILE...
    mkdir -p "$licenses/$1"
    local name=$1 file
    shift
    for file; do cp "$file" "$licenses/$name/"; done
}
for package in zlib libogg libvorbis mpg123 libopenmpt; do
    dir=$(src "$package-*")
    license=$dir/COPYING
    [ -f "$license" ] || license=$dir/LICENSE
    notice "$package" "$license" "$dir/debian/copyright"
done
modversion() { # the upstream version alone (libopenmpt adds "+release...")
    local version
    version=$(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --modversion "$1")
    echo "${version%%+*}"
}
debian() { # LIBRARY PACKAGE LICENCE HOW
    local version files
    version=$(sed -n 's/^Version: //p' "$work/$2"_*.dsc)
    # The source files, not their signatures (deb-source.sh may stand in an
    # empty one).
    files=$(cd "$work" && for file in "$2"_*; do
        case $file in *.asc) ;; *) sha256sum -- "$file" ;; esac
    done)
    printf '%s (inside raftsound.wasm)\n  Licence: %s, in licenses/%s/\n' "$1" "$3" "$2"
    printf '  Source: Debian 12 source package %s, version %s:\n' "$2" "$version"
    printf '    apt-get source %s=%s\n' "$2" "$version"
    printf '  Files (sha256):\n%s\n' "$(sed 's/^/    /' <<<"$files")"
    printf '  Built: %s\n\n' "$4"
}
flags="CFLAGS=\"$CFLAGS\", CXXFLAGS=\"$CXXFLAGS\""
{
    debian "libopenmpt $(modversion libopenmpt)" libopenmpt "BSD-3-Clause" \
        "emconfigure ./configure --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests --with-zlib --with-mpg123 --with-ogg --with-vorbis --with-vorbisfile, no players or other outputs ($flags)"
    debian "mpg123 $(modversion libmpg123) (libmpg123)" mpg123 "GNU LGPL 2.1" \
        "emconfigure ./configure --disable-shared --enable-static --disable-components --enable-libmpg123 --with-cpu=generic_fpu ($flags)"
    debian "libvorbis $(modversion vorbis)" libvorbis "BSD-3-Clause" \
        "emconfigure ./configure --disable-shared --enable-static --disable-oggtest --disable-docs --disable-examples ($flags)"
    debian "libogg $(modversion ogg)" libogg "BSD-3-Clause" \
        "emconfigure ./configure --disable-shared --enable-static ($flags)"
    debian "zlib $(modversion zlib)" zlib "zlib" "emconfigure ./configure --static ($flags)"
} >"$licenses/sources.txt"

# The corresponding source of the libraries, for the packages to carry: the
# files each was built from, as fetched (the signatures that came with them
# too, not deb-source.sh's empty stand-ins).
sources=$prefix/share/sources
rm -rf "$sources"
mkdir -p "$sources"
for file in "$work"/*_*; do
    if [ -f "$file" ] && [ -s "$file" ]; then cp -- "$file" "$sources/"; fi
done

echo "$want" >"$stamp"
echo "Web dependencies built in $prefix"

#!/usr/bin/env bash
# Builds the Windows program's libraries from source into PREFIX, for 32-bit
# x86 with Debian's mingw-w64: SDL 1.2 and SDL_image 1.2 as DLLs, zlib,
# libpng, libopenmpt, cubeb and speexdsp (cubeb's resampler) as static
# libraries for the DLLs that need them, cubeb with its CMake package
# (find_package(cubeb CONFIG) under cmake/mingw-w64-i686.cmake).
# All but SDL_image come from Debian's source packages (tools/deb-source.sh);
# SDL_image from the tarball in SDL_IMAGE_TARBALL (the archive does not serve
# the files of Debian's sdl-image1.2).
# Each library's licence goes to PREFIX/share/licenses/<library>/, taken
# from the source it was built from, and PREFIX/share/licenses/sources.txt
# names those sources. Does nothing when PREFIX already holds what this
# script builds.
#
#   tools/windows-deps.sh PREFIX
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
tarball=${SDL_IMAGE_TARBALL:-$here/../../shared/third_party/SDL_image-1.2.tar.gz}
[ -f "$tarball" ] || {
    echo "SDL_image tarball not found: $tarball (set SDL_IMAGE_TARBALL to SDL_image-1.2.tar.gz:" \
        "upstream SDL_image, branch SDL-1.2, version 1.2.13 at commit 2ffb2e3e, as shared/third_party holds it)" >&2
    exit 1
}

# The prefix is complete when its stamp names this script, the source
# fetcher (which picks the versions) and this tarball.
stamp=$prefix/.raftlamp-deps
want=$(cat "$0" "$here/deb-source.sh" "$tarball" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
    echo "Windows dependencies up to date in $prefix"
    exit 0
fi
rm -f "$stamp"

host=i686-w64-mingw32
cubeb_release=trixie
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line a step, the build being quiet otherwise (about 2 min in all).
step() { echo "windows-deps: $*"; }

# --- sources ---
step "fetching the sources"
# cubeb from Debian 13: the archive lists Debian 12's cubeb source but does
# not serve its files.
"$here/deb-source.sh" "$work" libsdl1.2 zlib libpng1.6 libopenmpt speexdsp cubeb/$cubeb_release
tar -xzf "$tarball" -C "$work"
src() { find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1" | head -n 1; }

# --- build ---
# libtool drops -static-libgcc from LDFLAGS, so it rides in CC.
export CC="$host-gcc-posix -static-libgcc" CXX="$host-g++-posix -static-libgcc -static-libstdc++"
export AR=$host-ar RANLIB=$host-ranlib
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
export CFLAGS="-O2" CXXFLAGS="-O2"
# Each step's output goes to a log, shown only when the step fails.
log=$work/build.log
quiet() { "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }; }
configure() { quiet ./configure --host=$host --prefix="$prefix" "$@"; }

step "building zlib"
cd "$(src 'zlib-*')"
quiet env CHOST=$host ./configure --static --prefix="$prefix"
quiet make -j"$jobs" install

step "building libpng"
cd "$(src 'libpng1.6-*')"
configure --disable-shared --enable-static
quiet make -j"$jobs" install

step "building SDL"
cd "$(src 'libsdl1.2-*')"
configure --enable-shared --disable-static
quiet make -j"$jobs" install

step "building SDL_image"
cd "$(src 'SDL_image-*')"
configure --enable-shared --disable-static --with-sdl-prefix="$prefix" \
    --disable-jpg --disable-tif --disable-webp --enable-png --disable-png-shared
# Only the library: its showimage example does not link.
quiet make -j"$jobs" libSDL_image.la
quiet make install-libLTLIBRARIES install-libSDL_imageincludeHEADERS install-pkgconfigDATA

step "building libopenmpt"
cd "$(src 'libopenmpt-*')"
configure --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
    --disable-doxygen-doc --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac
quiet make -j"$jobs" install

step "building speexdsp"
cd "$(src 'speexdsp-*')"
configure --disable-shared --enable-static --disable-examples
quiet make -j"$jobs" install

step "building cubeb"
cd "$(src 'cubeb-*')"
# Debian's source leaves out cubeb's copy of the speex resampler, so cubeb
# takes speexdsp through pkg-config. Its installed package names Threads::
# Threads without finding it and, the library being static, lacks speexdsp
# (linked for the build tree only): the config finds both.
cat >Config.cmake.in <<'EOF'
@PACKAGE_INIT@

include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/cubebTargets.cmake")
if(NOT TARGET cubeb::speexdsp)
    add_library(cubeb::speexdsp STATIC IMPORTED)
    set_target_properties(cubeb::speexdsp PROPERTIES
        IMPORTED_LOCATION "${PACKAGE_PREFIX_DIR}/@CMAKE_INSTALL_LIBDIR@/libspeexdsp.a")
    set_property(TARGET cubeb::cubeb APPEND PROPERTY INTERFACE_LINK_LIBRARIES cubeb::speexdsp)
endif()
check_required_components(cubeb)
EOF
# WASAPI and WinMM only: no tests or tools (they need googletest), no
# sanitizers, no documentation.
quiet cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-i686.cmake" \
    -DRAFTLAMP_WINDOWS_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_TOOLS=OFF -DBUILD_RUST_LIBS=OFF \
    -DLAZY_LOAD_LIBS=OFF -DUSE_SANITIZERS=OFF -DBUNDLE_SPEEX=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON
quiet cmake --build build -j"$jobs"
quiet cmake --install build

# The static libraries' users need their private parts too, and CMake's
# pkg_check_modules reads only the public ones.
sed -i -e 's/^Requires\.private:/Requires:/' -e '/^Libs:/{N;s/\nLibs\.private:/ /}' \
    "$prefix/lib/pkgconfig/libpng16.pc" "$prefix/lib/pkgconfig/libopenmpt.pc"

# --- notices ---
step "writing the licences and sources.txt"
# What the shipped binaries must carry: each library's own licence text and
# Debian's copyright file of its package, and where each source comes from.
licenses=$prefix/share/licenses
rm -rf "$licenses"
notice() { # NAME FILE...
    mkdir -p "$licenses/$1"
    local name=$1 file
    shift
    for file; do cp "$file" "$licenses/$name/"; done
}
notice SDL "$(src 'libsdl1.2-*')/COPYING" "$(src 'libsdl1.2-*')/debian/copyright"
notice SDL_image "$(src 'SDL_image-*')/COPYING"
notice libopenmpt "$(src 'libopenmpt-*')/LICENSE" "$(src 'libopenmpt-*')/debian/copyright"
notice libpng "$(src 'libpng1.6-*')/LICENSE" "$(src 'libpng1.6-*')/debian/copyright"
notice zlib "$(src 'zlib-*')/LICENSE" "$(src 'zlib-*')/debian/copyright"
notice cubeb "$(src 'cubeb-*')/LICENSE" "$(src 'cubeb-*')/debian/copyright"
notice speexdsp "$(src 'speexdsp-*')/COPYING" "$(src 'speexdsp-*')/debian/copyright"
modversion() { # the upstream version alone (libopenmpt adds "+release...")
    local version
    version=$(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --modversion "$1")
    echo "${version%%+*}"
}
debian() { # LIBRARY PACKAGE LICENCE HOW [RELEASE]
    local version files release=${5:-}
    version=$(sed -n 's/^Version: //p' "$work/$2"_*.dsc)
    # The source files, not their signatures (deb-source.sh may stand in an
    # empty one).
    files=$(cd "$work" && for file in "$2"_*; do
        case $file in *.asc) ;; *) sha256sum -- "$file" ;; esac
    done)
    printf '%s\n  Licence: %s, in licenses/%s/\n' "$1" "$3" "${1%% *}"
    if [ -n "$release" ]; then
        printf '  Source: Debian %s (%s) source package %s, version %s:\n' "${release%% *}" "${release#* }" "$2" "$version"
        printf '    apt-get source %s=%s (with deb-src entries of %s)\n' "$2" "$version" "${release#* }"
    else
        printf '  Source: Debian 12 source package %s, version %s:\n' "$2" "$version"
        printf '    apt-get source %s=%s\n' "$2" "$version"
    fi
    printf '  Files (sha256):\n%s\n' "$(sed 's/^/    /' <<<"$files")"
    printf '  Built: %s\n\n' "$4"
}
{
    debian "SDL $(modversion sdl) (SDL.dll)" libsdl1.2 "GNU LGPL 2.1" \
        "./configure --host=$host --enable-shared --disable-static"
    printf 'SDL_image %s (SDL_image.dll)\n  Licence: zlib, in licenses/SDL_image/\n' \
        "$(modversion SDL_image)"
    printf '  Source: upstream SDL_image, branch SDL-1.2, as the tarball %s\n' "$(basename "$tarball")"
    printf '    sha256 %s\n' "$(sha256sum <"$tarball" | cut -d' ' -f1)"
    printf '  Built: ./configure --host=%s --enable-shared --disable-static %s\n\n' "$host" \
        "--disable-jpg --disable-tif --disable-webp --enable-png --disable-png-shared"
    debian "libopenmpt $(modversion libopenmpt) (inside raftsound.dll)" libopenmpt "BSD-3-Clause" \
        "./configure --host=$host --disable-shared --enable-static, no codecs or players"
    debian "libpng $(modversion libpng16) (inside SDL_image.dll)" \
        libpng1.6 "libpng (PNG Reference Library License version 2)" \
        "./configure --host=$host --disable-shared --enable-static"
    debian "zlib $(modversion zlib) (inside SDL_image.dll and raftsound.dll)" zlib "zlib" "./configure --static (CHOST=$host)"
    debian "cubeb $(sed -n 's/^Version: //p' "$work"/cubeb_*.dsc | sed 's/+ds.*//') (inside raftsound.dll)" cubeb "ISC" \
        "cmake, static, WASAPI and WinMM back ends, speexdsp as its resampler" "13 $cubeb_release"
    debian "speexdsp $(modversion speexdsp) (cubeb's resampler, inside raftsound.dll)" speexdsp \
        "BSD-3-Clause" "./configure --host=$host --disable-shared --enable-static"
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
cp -- "$tarball" "$sources/"

echo "$want" >"$stamp"
echo "Windows dependencies built in $prefix"

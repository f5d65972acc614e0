#!/usr/bin/env bash
# Installs, from Debian's packages, what building needs; with --test, also
# what the test suite needs; with --windows, what cross-building the Windows
# program needs (tools/windows.sh); with --wine, what running it under Wine
# needs (tools/test-windows.sh); with --fuzz, what building libopenmpt for
# the fuzzer needs (tools/fuzz-deps.sh); with --web, what building the web
# page needs (tools/web.sh); with --web-test, what testing it needs
# (tools/test-web.sh); with --debian13, what making a Debian 13 root needs
# (tools/test-debian13.sh). --test also unpacks, without installing them, the
# packages the tests use that would change the machine if installed
# (tools/unpack-debs.sh).
set -euo pipefail

# cubeb drives the sound output; ALSA's headers quieten its messages,
# libpulse's look for a server first.
packages=(cmake make g++ pkg-config libsdl1.2-dev libsdl-image1.2-dev libopenmpt-dev libpng-dev
    libcubeb-dev libasound2-dev libpulse-dev)
i386=false
unpack=()
choose=()
for option in "$@"; do
    case $option in
    --test)
        packages+=(libgtest-dev zlib1g-dev xvfb libx11-dev libxtst-dev binutils-mingw-w64-i686
            libxmp-dev libvorbis-dev clang libclang-rt-dev clang-format valgrind gnuplot-nox
            dpkg-dev desktop-file-utils appstream man-db lintian
            # A desktop's sound servers, but for what their packages would
            # start for every user at the next login: their clients, the
            # PipeWire daemon alone, the libraries PulseAudio and WirePlumber
            # load. FFTW finds a song in what a server played.
            pulseaudio-utils pipewire-bin dbus-daemon libfftw3-dev
            libltdl7 libsoxr0 libspeexdsp1 libtdb1 libwrap0
            # A window manager; gio launches a menu entry as a desktop does.
            openbox wmctrl libglib2.0-bin
            # ALSA's pulse plugin: the route from ALSA to a PulseAudio server.
            libasound2-plugins
            # The other desktops: SDL2 under sdl12-compat, a Wayland compositor.
            libsdl2-2.0-0 weston
            # The benchmarks: SDL_mixer for the program a user would write
            # instead; perf, strace and ltrace to see where a start-up waits.
            libsdl-mixer1.2-dev linux-perf strace ltrace)
        # The servers themselves, run from there (harness/audio/audioserver.h);
        # sdl12-compat would replace SDL 1.2, pipewire-alsa remove pulseaudio.
        unpack+=(pulseaudio pipewire-pulse wireplumber libsdl1.2-compat pipewire-alsa)
        # Named differently from one release to the next (Debian 12, 13).
        choose+=("libwireplumber-0.5-0 libwireplumber-0.4-0" "liborc-0.4-0t64 liborc-0.4-0") ;;
    # dpkg-dev unpacks the libraries' Debian sources; nsis makes the installer.
    # libgtest-dev: GoogleTest's source, built for the tests inside Windows.
    --windows) packages+=(g++-mingw-w64-i686 gcc-mingw-w64-i686 dpkg-dev nsis libgtest-dev) ;;
    --fuzz) packages+=(clang libclang-rt-dev dpkg-dev zlib1g-dev libmpg123-dev libogg-dev libvorbis-dev) ;;
    # emscripten brings Debian's node when the machine has none; brotli
    # makes the pre-compressed .br files beside the page's own.
    --web)
        packages+=(emscripten dpkg-dev brotli)
        command -v node >/dev/null || packages+=(nodejs) ;;
    # The tests drive Debian's Chromium and Firefox ESR through
    # puppeteer-core, from npm; both play into a PulseAudio server of the
    # tests' own, which --test unpacks (tools/test-web.sh passes both).
    --web-test)
        packages+=(chromium firefox-esr)
        command -v npm >/dev/null || packages+=(npm) ;;
    --wine)
        packages+=(wine wine32:i386)
        i386=true ;;
    # A Debian 13 root of its own (tools/test-debian13.sh).
    --debian13) packages+=(debootstrap debian-archive-keyring) ;;
    *)
        echo "usage: $0 [--test] [--windows] [--wine] [--fuzz] [--web] [--web-test] [--debian13]" >&2
        exit 2 ;;
    esac
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
updated=false
update() {
    $updated || "${sudo[@]}" apt-get update
    updated=true
}
# Of names that differ between releases, the one installed, or else the
# first the release has: a name only provided by others (an old library's
# name after a rename) has no candidate of its own. Without package lists
# (a fresh machine) they are fetched first.
has() {
    grep -q 'Candidate: [^(]' <<<"$(apt-cache policy "$1" 2>/dev/null)"
}
pick() {
    local name
    for name; do
        if grep -q '^ii ' <<<"$(dpkg-query -W -f='${db:Status-Abbrev}\n' "$name" 2>/dev/null)"; then
            packages+=("$name")
            return
        fi
    done
    has "$1" || has "${!#}" || update
    for name; do
        if has "$name"; then
            packages+=("$name")
            return
        fi
    done
    echo "$0: none of $* in the package lists" >&2
    exit 1
}
for names in "${choose[@]}"; do
    # shellcheck disable=SC2086 # the alternatives, one word each
    pick $names
done
# Nothing to install when every package is there: the scripts call this at
# their start, and CI runs several of them.
if ! status=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null) ||
    grep -qvx 'ii ' <<<"$status"; then
    if $i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "${packages[@]}"
fi
if [ ${#unpack[@]} -gt 0 ]; then
    # apt-get download needs the package lists, which a fresh machine may lack.
    policy=$(apt-cache policy "${unpack[0]}")
    if ! grep -q 'Candidate: [^(]' <<<"$policy"; then
        update
    fi
    "$(dirname "$0")/unpack-debs.sh" "${unpack[@]}"
fi

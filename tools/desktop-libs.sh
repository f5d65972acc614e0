#!/usr/bin/env bash
# Unpacks, without installing them, the Debian packages that stand in for
# what other desktops run but that would replace this machine's own if
# installed: sdl12-compat (SDL 1.2 on SDL2, in place of SDL 1.2) and
# pipewire-alsa (ALSA to PipeWire, which removes pulseaudio). The tests use
# them through LD_LIBRARY_PATH and a private ALSA configuration.
#   tools/desktop-libs.sh [DIR]   (default ~/.cache/raftlamp/desktop)
# Each package goes into DIR/NAME-VERSION, with DIR/NAME linked to it; a
# version already there is kept.
set -euo pipefail

dir=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/raftlamp/desktop}
mkdir -p "$dir"
for name in libsdl1.2-compat pipewire-alsa; do
    version=$(apt-cache policy "$name" | sed -n 's/^ *Candidate: *//p')
    if [ -z "$version" ] || [ "$version" = "(none)" ]; then
        echo "$0: no $name in the package lists (apt-get update?)" >&2
        exit 1
    fi
    target="$name-${version//[:~]/_}"
    if [ ! -e "$dir/$target/.unpacked" ]; then
        work=$(mktemp -d "$dir/.work.XXXXXX")
        chmod 755 "$work" # apt-get download fetches as its own user
        (cd "$work" && apt-get download "$name=$version" >/dev/null)
        rm -rf "${dir:?}/$target"
        dpkg -x "$work"/*.deb "$dir/$target"
        rm -rf "$work"
        touch "$dir/$target/.unpacked"
    fi
    ln -sfn "$target" "$dir/$name"
done

#!/usr/bin/env bash
# Unpacks Debian packages without installing them, for the tests that need
# what a package would change the machine with if installed: a program
# that replaces the system's own, or one whose package starts a service
# for every user (sound servers). Nothing of theirs runs at install time.
#   tools/unpack-debs.sh PACKAGE...
# Each package goes into DIR/NAME-VERSION, with DIR/NAME linked to it; a
# version already there is kept. DIR is RAFTLAMP_DESKTOP_LIBS, by default
# ~/.cache/raftlamp/desktop.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 PACKAGE..." >&2; exit 2; }
dir=${RAFTLAMP_DESKTOP_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/raftlamp/desktop}
mkdir -p "$dir"
for name; do
    version=$(apt-cache policy "$name" | sed -n 's/^ *Candidate: *//p')
    if [ -z "$version" ] || [ "$version" = "(none)" ]; then
        echo "$0: no $name in the package lists (apt-get update?)" >&2
        exit 1
    fi
    target="$name-${version//[:~]/_}"
    if [ ! -e "$dir/$target/.unpacked" ]; then
        echo "unpacking $name $version into $dir/$target"
        work=$(mktemp -d "$dir/.work.XXXXXX")
        # Run as root, apt-get download fetches as its own user, which must
        # be able to write here.
        if [ "$(id -u)" -eq 0 ]; then chown _apt "$work" 2>/dev/null || true; fi
        (cd "$work" && apt-get download "$name=$version" >/dev/null)
        rm -rf "${dir:?}/$target"
        dpkg -x "$work"/*.deb "$dir/$target"
        rm -rf "$work"
        touch "$dir/$target/.unpacked"
    fi
    ln -sfn "$target" "$dir/$name"
done

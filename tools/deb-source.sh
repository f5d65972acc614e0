#!/usr/bin/env bash
# Fetches and unpacks Debian's source packages into DIR (each in its own
# folder, as apt-get source leaves it), through an apt configuration of our
# own that the machine's never sees: the machine's Debian entries, as deb-src.
# Needs dpkg-dev. Used by the scripts that build libraries from source.
#
#   tools/deb-source.sh DIR PACKAGE...
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 DIR PACKAGE..." >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift
chmod 755 "$dir" # apt's download user writes here too

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
apt=$(mktemp -d)
trap 'rm -rf "$apt"' EXIT
chmod 755 "$apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
awk -v c="$codename" '
    $1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ "^" c "(-|$)") { $1 = "deb-src"; print; next } }
' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null >"$apt/sources.list" || true
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" -v RS= -v ORS='\n\n' '
        $0 ~ "(^|\n)Suites:[^\n]*[ \t]" c "(-[a-z]+)?([ \t\n]|$)" && /(^|\n)Types:([^\n]*[ \t])?deb([ \t\n]|$)/ {
            sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print
        }' "$f" >"$apt/sources.list.d/$(basename "$f")"
done
aptopts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
apt-get "${aptopts[@]}" -qq update

# The newest version whose files the archive serves (a mirror may list a
# security update it does not carry).
fetch() {
    local version
    for version in $(apt-cache "${aptopts[@]}" showsrc --only-source "$1" |
        sed -n 's/^Version: //p' | sort -ruV); do
        if (cd "$dir" && apt-get "${aptopts[@]}" -qq source "$1=$version" >/dev/null 2>&1) ||
            unsigned "$1=$version" 2>/dev/null; then
            echo "$1 $version" >&2
            return
        fi
    done
    echo "no source of $1 could be fetched" >&2
    return 1
}

# A mirror may also lack the upstream tarball's signature (.asc), without
# which apt-get source gives up, though building needs only the tarball. The
# other files are fetched by apt, each checked against the archive's hash,
# and unpacked with an empty stand-in for the signature.
unsigned() {
    local uri name size hash version=${1#*=}
    apt-get "${aptopts[@]}" --print-uris -qq source "$1" >"$apt/uris"
    while read -r uri name size hash; do
        case $name in
        *.asc) : >"$dir/$name" ;;
        *) /usr/lib/apt/apt-helper download-file "${uri//\'/}" "$dir/$name" "$hash" >/dev/null ;;
        esac
    done <"$apt/uris"
    (cd "$dir" && dpkg-source --no-check -x "${1%%=*}_${version#*:}.dsc" >/dev/null)
}

for package in "$@"; do fetch "$package"; done

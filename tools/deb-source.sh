#!/usr/bin/env bash
# Fetches and unpacks Debian's source packages into DIR (each in its own
# folder, as apt-get source leaves it), through an apt configuration of our
# own that the machine's never sees: the machine's Debian entries, as deb-src.
# Needs dpkg-dev. Used by the scripts that build libraries from source.
# PACKAGE/RELEASE takes the package from another Debian release (a codename,
# through the same mirrors), for a source the machine's release lists but
# the archive does not serve.
#
#   tools/deb-source.sh DIR PACKAGE[/RELEASE]...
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

# An apt configuration per release in $apt/RELEASE: the machine's entries
# for its own release, as deb-src of RELEASE. Sets aptopts to it.
aptconf() {
    local release=$1 conf=$apt/$1 f
    aptopts=(-o Dir::Etc::SourceList="$conf/sources.list" -o Dir::Etc::SourceParts="$conf/sources.list.d"
        -o Dir::State::Lists="$conf/lists" -o Dir::Cache="$conf/cache")
    [ -d "$conf" ] && return
    mkdir -p "$conf/sources.list.d" "$conf/lists/partial" "$conf/cache/archives/partial"
    chmod -R 755 "$conf"
    awk -v c="$codename" -v r="$release" '
        $1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ "^" c "(-|$)") { $1 = "deb-src"; $i = r substr($i, length(c) + 1); print; next } }
    ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null >"$conf/sources.list" || true
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v c="$codename" -v r="$release" -v RS= -v ORS='\n\n' '
            $0 ~ "(^|\n)Suites:[^\n]*[ \t]" c "(-[a-z]+)?([ \t\n]|$)" && /(^|\n)Types:([^\n]*[ \t])?deb([ \t\n]|$)/ {
                sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src")
                n = split($0, lines, "\n"); out = ""
                for (l = 1; l <= n; l++) {
                    if (lines[l] ~ /^Suites:/) {
                        w = split(lines[l], words, /[ \t]+/); lines[l] = words[1]
                        for (i = 2; i <= w; i++) {
                            if (words[i] ~ "^" c "(-|$)") words[i] = r substr(words[i], length(c) + 1)
                            lines[l] = lines[l] " " words[i]
                        }
                    }
                    out = out (l > 1 ? "\n" : "") lines[l]
                }
                print out
            }' "$f" >"$conf/sources.list.d/$(basename "$f")"
    done
    apt-get "${aptopts[@]}" -qq update
}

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

for package in "$@"; do
    case $package in
    */*) aptconf "${package#*/}" ;;
    *) aptconf "$codename" ;;
    esac
    fetch "${package%%/*}"
done

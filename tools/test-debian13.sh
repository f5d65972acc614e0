#!/usr/bin/env bash
# The README's commands as a new user of Debian 13 meets them: a fresh
# minimal root (debootstrap, from the mirror this machine's apt uses), a
# clone of this checkout in it with ../shared beside it, then tools/run.sh
# (it must build, and its window show the picture) and tools/test.sh. The
# root is made anew each time and removed at the end, so nothing installed
# before can stand in for a missing install step. Needs root.
#   tools/test-debian13.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"

tools/install-deps.sh --debian13

# The mirror of the machine's own release, from its apt sources (one-line
# or deb822 form).
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
shopt -s nullglob
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ]; then sources+=("$file"); fi
done
shopt -u nullglob
mirror=$(awk -v suite="$codename" '
    /^deb / { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) break
              if ($(i + 1) == suite) { print $i; exit } }
    /^Types:/ { deb = / deb( |$)/ }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if (deb && $i == suite) { print uri; exit } }
    /^$/ { uri = ""; deb = 0 }' "${sources[@]}" /dev/null)
if [ -z "$mirror" ]; then
    echo "$0: no mirror for $codename in /etc/apt/sources.list*" >&2
    exit 1
fi

root=$(mktemp -d /var/tmp/raftlamp-debian13.XXXXXX)
# Everything mounted into the root is unmounted, innermost first, however
# the run ends; only then is the root removed.
cleanup() {
    local mounted pid
    # What the run left running in the root goes first.
    for pid in /proc/[0-9]*; do
        if [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ]; then
            kill -9 "${pid#/proc/}" 2>/dev/null || true
        fi
    done
    mounted=$(awk -v root="$root" 'index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
    for point in $mounted; do
        umount "$point" || umount -l "$point"
    done
    if awk -v root="$root" 'index($5, root "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
        echo "$0: $root still has mounts; left in place" >&2
        return
    fi
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start=$(date +%s)
echo "debootstrap trixie from $mirror into $root"
debootstrap --variant=minbase trixie "$root" "$mirror" >"$root.log" 2>&1 || {
    cat "$root.log"
    rm -f "$root.log"
    exit 1
}
rm -f "$root.log"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/tmp"

# The checkout as a clone, its committed state, and what the tests read of
# ../shared (the songs and the third-party sources) copied beside it.
mkdir -p "$root/work"
git clone --quiet --no-hardlinks "$PWD" "$root/work/raftlamp"
mkdir -p "$root/work/shared"
for part in corpus third_party; do
    if [ -d ../shared/$part ]; then
        cp -r ../shared/$part "$root/work/shared/"
    fi
done

# Half as many tests at once as the machine's own run: there every
# program's window draws through Mesa's software GL (sdl12-compat on SDL2),
# at twice the CPU of Debian 12's SDL 1.2.
jobs=$((($(nproc) + 1) / 2))
inside() {
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM=dumb CI="${CI:-}" RAFTLAMP_WERROR="${RAFTLAMP_WERROR:-}" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
        CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}" \
        chroot "$root" bash -c "cd /work/raftlamp && $1" </dev/null
}

# tools/run.sh first, with nothing but the base system: it installs and
# builds, then, with no display here, the program says so and ends with 1.
if out=$(inside "tools/run.sh 2>&1"); then
    echo "$out"
    echo "$0: tools/run.sh ended with 0 without a display" >&2
    exit 1
fi
if ! grep -q '^Unable to set .* video: ' <<<"$out"; then
    echo "$out"
    echo "$0: tools/run.sh did not build and run the program" >&2
    exit 1
fi
echo "tools/run.sh built the program in the fresh root"

failed=()
inside "tools/test.sh" || failed+=("tools/test.sh")
# Its program's window, started by tools/run.sh as a user would, shows the
# shipped picture exactly, and closing it ends the program with 0.
inside "build/harness/screenshot /work/raftlamp/tools/run.sh data /tmp/run.png" ||
    failed+=("tools/run.sh's picture")
echo "Debian 13 root: $(($(date +%s) - start)) s in all"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed in the Debian 13 root: ${failed[*]}"
    exit 1
fi

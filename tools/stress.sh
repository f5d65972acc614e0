#!/usr/bin/env bash
# The suites run again and again on a machine whose every core is busy: each
# run beside a CPU hog (one busy loop per core, at the tests' own priority),
# so that a test that waits for a time instead of for its event shows up.
# Counts the failed runs and the tests that failed, and prints a summary;
# each run's output stays in the log folder. Builds what it needs first,
# without the hog. Ends with status 1 when any run failed.
#
#   tools/stress.sh [--release N] [--sanitize N] [--wine N] [--web N]
#                   [--web-deps N] [--jobs J] [--hog H] [--logs DIR]
#
#   --release N   runs of `ctest --preset release` (default 10)
#   --sanitize N  runs of `ctest --preset sanitize` (default 0)
#   --wine N      runs of `ctest --preset wine` (default 0; 5 for the full proof)
#   --web N       runs of tools/test-web.sh (default 0; 5 for the full proof)
#   --web-deps N  runs of tools/web-deps.sh into an empty prefix (default 0; 3)
#   --jobs J      ctest's parallel level (default: the number of cores)
#   --hog H       busy loops beside each run (default: the number of cores;
#                 0 when another stress run's hog already keeps them busy)
#   --logs DIR    where each run's output goes (default: a fresh folder)
set -euo pipefail
cd "$(dirname "$0")/.."

release=10 sanitize=0 wine=0 web=0 webdeps=0
jobs=$(nproc)
hogs=$(nproc)
logs=
while [ $# -gt 0 ]; do
    case $1 in
    --release) release=$2 ;;
    --sanitize) sanitize=$2 ;;
    --wine) wine=$2 ;;
    --web) web=$2 ;;
    --web-deps) webdeps=$2 ;;
    --jobs) jobs=$2 ;;
    --hog) hogs=$2 ;;
    --logs) logs=$2 ;;
    *) echo "usage: $0 [--release N] [--sanitize N] [--wine N] [--web N] [--web-deps N] [--jobs J] [--hog H] [--logs DIR]" >&2
       exit 2 ;;
    esac
    shift 2
done
[ -n "$logs" ] || logs=$(mktemp -d "${TMPDIR:-/tmp}/raftlamp-stress-XXXXXX")
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

hog=()
stop_hog() {
    [ ${#hog[@]} -eq 0 ] || kill "${hog[@]}" 2>/dev/null || true
    [ ${#hog[@]} -eq 0 ] || wait "${hog[@]}" 2>/dev/null || true
    hog=()
}
start_hog() {
    local i
    for ((i = 0; i < hogs; i++)); do
        (while :; do :; done) &
        hog+=($!)
    done
}
trap stop_hog EXIT

# --- what the runs need, built once ---
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [ "$release" -gt 0 ] || [ "$web" -gt 0 ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release
fi
if [ "$sanitize" -gt 0 ]; then
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize
fi
if [ "$wine" -gt 0 ]; then
    tools/install-deps.sh --test --windows --wine
    tools/windows.sh
    cmake --preset wine >/dev/null
    cmake --build --preset wine
fi
if [ "$web" -gt 0 ]; then
    tools/install-deps.sh --test --web --web-test
    tools/web.sh
fi

# --- the runs ---
summary=()
failed_any=0
# run SUITE COUNT COMMAND...: COUNT runs of COMMAND beside the hog.
run() {
    local suite=$1 count=$2 i failed=0 log start took
    shift 2
    [ "$count" -gt 0 ] || return 0
    : >"$logs/$suite.failed"
    for ((i = 1; i <= count; i++)); do
        log=$logs/$suite-$i.log
        start_hog
        start=$(date +%s)
        if "$@" >"$log" 2>&1; then
            status=passed
        else
            status=FAILED
            failed=$((failed + 1))
            failed_any=1
            # ctest's list of failed tests, or else the log's last line.
            if grep -q "The following tests FAILED" "$log"; then
                sed -n '/The following tests FAILED/,$p' "$log" |
                    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1 (\2)/p' >>"$logs/$suite.failed"
            else
                echo "$(tail -n 1 "$log")" >>"$logs/$suite.failed"
            fi
        fi
        took=$(($(date +%s) - start))
        stop_hog
        echo "$suite run $i/$count: $status in ${took}s, load $(cut -d' ' -f1-3 /proc/loadavg) ($log)"
    done
    summary+=("$suite: $failed of $count runs failed")
    if [ -s "$logs/$suite.failed" ]; then
        while read -r n what; do
            summary+=("    ${n}x $what")
        done < <(sort "$logs/$suite.failed" | uniq -c | sort -rn)
    fi
}

# An empty prefix each time, removed after the run.
web_deps_fresh() {
    local prefix status=0
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/raftlamp-web-deps-XXXXXX")
    tools/web-deps.sh "$prefix" || status=$?
    rm -rf "$prefix"
    return "$status"
}

run release "$release" ctest --preset release -j "$jobs"
run sanitize "$sanitize" ctest --preset sanitize -j "$jobs"
run wine "$wine" ctest --preset wine
run web "$web" tools/test-web.sh
run web-deps "$webdeps" web_deps_fresh

echo
echo "With $hogs busy loops beside each run, ctest -j $jobs; logs in $logs:"
printf '%s\n' "${summary[@]}"
exit "$failed_any"

#!/usr/bin/env bash
# Times quelvo-find --cache against the floor of any search, find's stat
# walk, on the same trees (warm page cache):
#   first   the first --cache run (an empty cache: every twin candidate read)
#   cached  the second run (the cache filled, the tree unchanged)
#   floor   find TREE -printf '%s\n' >/dev/null
# and prints each with its ratio to the floor (target for cached: <= 1.1x)
# and peak memory (/usr/bin/time -f %M).
#
#   bench/cached_run.sh [TREE...]        default: /usr and a generated tree
#   QUELVO_FIND=path/to/quelvo-find      default: build/src/cli/quelvo-find
#   BENCH_FILES=200000                   size of the generated tree
#   BENCH_RUNS=5                         timed runs of cached and floor (best)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
find_bin="${QUELVO_FIND:-$root/build/src/cli/quelvo-find}"
runs="${BENCH_RUNS:-5}"
work="$(mktemp -d /tmp/quelvo-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
[[ -x "$find_bin" ]] || { echo "quelvo-find not found at $find_bin (set QUELVO_FIND)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian: time)" >&2; exit 1; }

trees=("$@")
if ((${#trees[@]} == 0)); then
    echo "== generating a tree of ${BENCH_FILES:-200000} files"
    python3 "$here/make_tree.py" "$work/tree" "${BENCH_FILES:-200000}"
    # Files changed in the last moments before a run are read but not kept.
    sleep 3
    trees=(/usr "$work/tree")
fi

# One timed run: "SECONDS KB" of the command, its output discarded.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
        echo "failed: $*" >&2
        cat "$work/err.txt" >&2
        return 1
    }
    cat "$work/time.txt"
}

# The best of $runs runs: "SECONDS KB".
best_of() {
    local best="" line
    for ((i = 0; i < runs; i++)); do
        line=$(measure "$@")
        if [[ -z "$best" ]] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN{exit !(a<b)}'; then
            best=$line
        fi
    done
    echo "$best"
}

for tree in "${trees[@]}"; do
    echo
    echo "==== $tree: $(find "$tree" -type f 2>/dev/null | wc -l) files"
    # Other work on the machine skews every figure: note it with them.
    echo "load before: $(uptime)"
    export XDG_CACHE_HOME="$work/cache-$(echo "$tree" | tr / _)"
    rm -rf "$XDG_CACHE_HOME"
    q=("$find_bin" --quiet --cache -f groups "$tree")
    # Warm the page cache for the tree's folders first: every figure below
    # is then a warm one, the first run's included.
    find "$tree" -printf '%s\n' >/dev/null 2>&1 || true
    first=$(measure "${q[@]}")
    cached=$(best_of "${q[@]}")
    floor=$(best_of find "$tree" -printf '%s\n')
    floor_s=${floor% *}
    printf '%-8s %9s %9s %10s\n' run seconds x-floor peak-KiB
    for row in "first:$first" "cached:$cached" "floor:$floor"; do
        name=${row%%:*} figures=${row#*:}
        s=${figures% *} kb=${figures#* }
        ratio=$(awk -v a="$s" -v b="$floor_s" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }')
        printf '%-8s %9s %9s %10s\n' "$name" "$s" "$ratio" "$kb"
    done
    echo "cache file: $(du -k "$XDG_CACHE_HOME/quelvo/hashes.sqlite" | cut -f1) KiB"
    echo "load after: $(uptime)"
done

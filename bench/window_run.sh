#!/usr/bin/env bash
# The window's search against quelvo-find's on the same trees, with the
# same category ("alle"), warm page cache: the mean of RUNS runs of each,
# the ratio (goal: at most 1.2x), and how long the window takes to show its
# rows once the run is over.
#
#   bench/window_run.sh [TREE...]     default: /usr and a generated tree of
#                                     BENCH_FILES files (250000)
#   BUILD=build-rel                   where quelvo-find and the bench are
#   BENCH_RUNS=5
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${BUILD:-$root/build-rel}"
find_bin="$build/src/cli/quelvo-find"
window_bin="$build/bench/window_search_bench"
runs="${BENCH_RUNS:-5}"
for bin in "$find_bin" "$window_bin"; do
    [[ -x "$bin" ]] || { echo "missing: $bin (a Release build with QUELVO_BUILD_BENCH=ON and the GUI)" >&2; exit 1; }
done
work="$(mktemp -d /tmp/quelvo-window-XXXXXX)"
trap 'rm -rf "$work"' EXIT

trees=("$@")
if ((${#trees[@]} == 0)); then
    echo "== generating a tree of ${BENCH_FILES:-250000} files"
    python3 "$here/make_tree.py" "$work/tree" "${BENCH_FILES:-250000}" >/dev/null
    trees=(/usr "$work/tree")
fi

printf '%-28s %8s %12s %12s %7s %9s\n' tree rows "find ms" "window ms" ratio "show ms"
for tree in "${trees[@]}"; do
    "$find_bin" -q -c alle "$tree" >/dev/null 2>&1 || true # warms the page cache
    total=0
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$find_bin" -q -c alle "$tree" >/dev/null 2>&1 || true
        total=$((total + ($(date +%s%N) - start) / 1000000))
    done
    find_ms=$((total / runs))
    "$window_bin" "$tree" "$runs" 2>/dev/null >"$work/window.txt"
    grep '^show of' "$work/window.txt" | head -1 >"$work/show.txt" || true
    read -r rows window_ms show_ms < <(awk 'NR > 1 && $1 != "show" { rows = $1; run += $2; show = show > $3 ? show : $3; n++ }
        END { printf "%d %d %d\n", rows, run / n, show }' "$work/window.txt")
    ratio=$(awk -v a="$window_ms" -v b="$find_ms" 'BEGIN { printf "%.2f", a / b }')
    printf '%-28s %8s %12s %12s %6sx %9s\n' "$tree" "$rows" "$find_ms" "$window_ms" "$ratio" "$show_ms"
done
echo "(show ms: the longest of the runs, from the run's end to the list painted)"
cat "$work/show.txt"

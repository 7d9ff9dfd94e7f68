#!/usr/bin/env bash
# Times a search of files that were not read for a day, the usual case of a
# user's first search: before every timed run each file's access time is set
# three days back, so a reader that lets the kernel keep access times
# (relatime) writes one per file read. Page cache warm; every tool runs once
# per round, in turn, so a drift of the machine's speed reaches all alike.
#
#   bench/stale_run.sh TREE             a tree of our own (its access and
#                                       change times are rewritten)
#   QUELVO_FIND=path/to/quelvo-find     default: build-rel, else build
#   QUELVO_FIND_OLD=path                a build to time beside it (optional)
#   BENCH_RUNS=3                        rounds
#   BENCH_PEERS="jdupes rdfind duff fdupes"
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
tree="${1:?usage: bench/stale_run.sh TREE (its access times are rewritten)}"
find_bin="${QUELVO_FIND:-}"
if [[ -z "$find_bin" ]]; then
    find_bin="$root/build-rel/src/cli/quelvo-find"
    [[ -x "$find_bin" ]] || find_bin="$root/build/src/cli/quelvo-find"
fi
runs="${BENCH_RUNS:-3}"
[[ -x "$find_bin" ]] || { echo "quelvo-find not found at $find_bin (set QUELVO_FIND)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian: time)" >&2; exit 1; }
case "$(findmnt -no OPTIONS --target "$tree")" in
*noatime*) echo "note: $tree is mounted noatime; no reader writes access times there" ;;
esac
work="$(mktemp -d /tmp/quelvo-stale-XXXXXX)"
trap 'rm -rf "$work"' EXIT

names=(floor quelvo-find)
[[ -n "${QUELVO_FIND_OLD:-}" ]] && names+=(quelvo-old)
for p in ${BENCH_PEERS-jdupes rdfind duff fdupes}; do
    if command -v "$p" >/dev/null; then names+=("$p"); else echo "note: $p missing, left out"; fi
done

run() {
    case "$1" in
    floor) find "$tree" -printf '%s\n' ;;
    quelvo-find) "$find_bin" --quiet -f groups "$tree" ;;
    quelvo-old) "$QUELVO_FIND_OLD" --quiet -f groups "$tree" ;;
    jdupes) jdupes -r -q "$tree" ;;
    rdfind) (cd "$work" && rdfind -dryrun true -makeresultsfile false "$tree") ;;
    duff) duff -r -z -p -q "$tree" ;;
    fdupes) fdupes -r -n -q "$tree" ;;
    esac
}
export -f run
export tree find_bin work QUELVO_FIND_OLD

echo "== $tree: $(find "$tree" -type f | wc -l) files; access times set 3 days back before each run"
for n in "${names[@]}"; do bash -c "run $n" >/dev/null 2>&1 || true; done # warm the page cache
for ((i = 0; i < runs; i++)); do
    for n in "${names[@]}"; do
        find "$tree" -type f -print0 | xargs -0 -r touch -a -d '3 days ago'
        sync
        sleep 2
        /usr/bin/time -f '%e %U %S %M' -a -o "$work/$n.txt" bash -c "run $n >/dev/null 2>&1" || true
        sync # the access times a tool wrote go to the disk before the next run
    done
done

printf '%-14s %10s %10s %12s %10s %9s\n' tool "median s" "min s" "processor s" "peak MiB" "x floor"
floor="$(sort -n "$work/floor.txt" | awk '{w[NR]=$1} END{print w[int((NR+1)/2)]}')"
for n in "${names[@]}"; do
    sort -n "$work/$n.txt" | awk -v n="$n" -v f="$floor" '
        {w[NR]=$1; c[NR]=$2+$3; m=($4>m?$4:m)}
        END{k=int((NR+1)/2); printf "%-14s %10.3f %10.3f %12.2f %10.1f %8.2fx\n", n, w[k], w[1], c[k], m/1024, w[k]/f}'
done

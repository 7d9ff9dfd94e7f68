#!/usr/bin/env bash
# Times quelvo-find against fdupes, jdupes, rdfind and duff on the same trees
# (warm cache, hyperfine), checks that quelvo-find's groups equal jdupes's,
# and reports peak memory (/usr/bin/time -v).
#
#   bench/compare_peers.sh [TREE...]     default: a generated tree
#   QUELVO_FIND=path/to/quelvo-find      default: build/src/cli/quelvo-find
#   BENCH_FILES=200000                   size of the generated tree
#   BENCH_RUNS=5                         hyperfine runs per command
#   QUELVO_FIND_OLD=path/to/quelvo-find  an earlier build, timed in the same
#                                        run as "quelvo-old" (a change's cost)
#
# Rules matched across the tools: recurse, never follow symbolic links,
# ignore empty files, include hidden files, one name per hard-linked file
# (rdfind/duff/jdupes/fdupes defaults or the flags below).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
find_bin="${QUELVO_FIND:-$root/build/src/cli/quelvo-find}"
runs="${BENCH_RUNS:-5}"
work="$(mktemp -d /tmp/quelvo-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Peers from Debian, installed when missing.
missing=()
while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done <"$here/peer-packages.txt"
if ((${#missing[@]})); then
    echo "== installing ${missing[*]}"
    sudo_cmd=""
    [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
    $sudo_cmd apt-get install -y -q "${missing[@]}" >/dev/null
fi
[[ -x "$find_bin" ]] || { echo "quelvo-find not found at $find_bin (set QUELVO_FIND)" >&2; exit 1; }

trees=("$@")
if ((${#trees[@]} == 0)); then
    echo "== generating a tree of ${BENCH_FILES:-200000} files"
    python3 "$here/make_tree.py" "$work/tree" "${BENCH_FILES:-200000}"
    trees=("$work/tree")
fi

for tree in "${trees[@]}"; do
    echo
    echo "==== $tree: $(find "$tree" -type f | wc -l) files"
    # Other work on the machine skews every figure: note it with them.
    echo "load before: $(uptime)"
    q="'$find_bin' --quiet -f groups '$tree'"
    declare -A cmd=(
        [quelvo-find]="$q"
        [jdupes]="jdupes -r -q '$tree'"
        [fdupes]="fdupes -r -n -q '$tree'"
        [rdfind]="rdfind -dryrun true -makeresultsfile false '$tree'"
        [duff]="duff -r -z -p -q '$tree'"
    )
    names=(quelvo-find jdupes fdupes rdfind duff)

    echo "-- groups: quelvo-find vs jdupes"
    eval "$q" >"$work/quelvo.txt"
    jdupes -r -q "$tree" >"$work/jdupes.txt" || true
    python3 "$here/compare_groups.py" "$work/quelvo.txt" "$work/jdupes.txt" || echo "(groups differ)"
    if [[ -n "${QUELVO_FIND_OLD:-}" ]]; then
        cmd[quelvo-old]="'$QUELVO_FIND_OLD' --quiet -f groups '$tree'"
        names=(quelvo-find quelvo-old jdupes fdupes rdfind duff)
        eval "${cmd[quelvo-old]}" >"$work/quelvo-old.txt"
        if cmp -s "$work/quelvo.txt" "$work/quelvo-old.txt"; then
            echo "-- quelvo-old: same output, byte for byte"
        else
            echo "-- quelvo-old: OUTPUT DIFFERS"
        fi
    fi

    echo "-- wall time (hyperfine, warm cache, $runs runs)"
    args=()
    for n in "${names[@]}"; do args+=(-n "$n" "${cmd[$n]}"); done
    # -N: no shell in between; output is discarded by hyperfine itself.
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" -i "${args[@]}" \
        >"$work/hyperfine.txt" 2>&1

    echo "-- peak memory (/usr/bin/time -v, one run)"
    declare -A rss=()
    for n in "${names[@]}"; do
        /usr/bin/time -v bash -c "${cmd[$n]} >/dev/null 2>&1" 2>"$work/time-$n.txt" || true
        rss[$n]=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time-$n.txt")
    done

    python3 - "$work/times.json" <<PY
import json, sys
data = json.load(open(sys.argv[1]))["results"]
rss = {$(for n in "${names[@]}"; do printf '"%s": %s, ' "$n" "${rss[$n]:-0}"; done)}
mean = {r["command"]: r["mean"] for r in data}
ours = mean["quelvo-find"]
fastest_peer = min(v for k, v in mean.items() if not k.startswith("quelvo"))
print("%-12s %10s %10s %14s %10s" % ("tool", "mean s", "stddev", "quelvo/peer", "peak MiB"))
for r in data:
    n = r["command"]
    print("%-12s %10.3f %10.3f %14.3f %10.1f" % (n, r["mean"], r["stddev"], ours / r["mean"], rss[n] / 1024))
print("quelvo-find / fastest peer: %.3f" % (ours / fastest_peer))
PY
    echo "load after: $(uptime)"
    unset cmd rss
done

#!/usr/bin/env bash
# Times quelvo-find against the floor (find's own stat walk) and the peers
# fdupes, jdupes, rdfind and duff, all in one run on one machine:
#   1. warm table on TREE (default /usr): mean of BENCH_RUNS runs;
#   2. cold table on TREE: the page cache dropped before every run, in rounds
#      that each run every tool once (so that a drift of the machine's speed
#      reaches every tool alike), median of
#      BENCH_COLD_RUNS runs (needs root);
#   3. scaling table on generated trees (bench/make_tree.py) of BENCH_SIZES
#      files: warm mean of BENCH_SCALE_RUNS runs;
# with the peak memory of every tool (/usr/bin/time -v, one run), the ratios
# to the floor and to the fastest peer, and a check that quelvo-find's groups
# equal jdupes's on every tree. Everything lands in BENCH_OUT: results.json
# (and results.csv), the raw hyperfine and time output, and, made from the
# JSON by bench/plot.py, benchmarks.md and scaling.png.
#
#   bench/compare_peers.sh [TREE]
#   QUELVO_FIND=path/to/quelvo-find   default: build/src/cli/quelvo-find
#   BENCH_OUT=dir                     default: bench-out/<date-time>
#   BENCH_RUNS=7                      warm runs per tool
#   BENCH_COLD_RUNS=3                 cold runs per tool (0: no cold table)
#   BENCH_SIZES="250000 500000 1000000"   generated trees ("" : none)
#   BENCH_SCALE_RUNS=3                warm runs per tool and tree size
#   BENCH_TREES=dir                   where generated trees are kept between
#                                     runs (default: a temporary folder,
#                                     removed at the end)
#   QUELVO_FIND_OLD=path/to/quelvo-find  an earlier build, timed beside the
#                                     current one as "quelvo-old"
#   BENCH_NO_CACHED=1                 no table of --cache runs (made by
#                                     bench/cached_run.sh otherwise)
#   BENCH_DOCS=1                      also write the tables into
#                                     docs/benchmarks.md and the chart to
#                                     docs/benchmark-scaling.png
#
# A quick check of the tooling: BENCH_RUNS=2 BENCH_COLD_RUNS=1
#   BENCH_SIZES="2000 4000" BENCH_SCALE_RUNS=1 bench/compare_peers.sh /usr/share/doc
#
# Rules matched across the tools: recurse, never follow symbolic links,
# ignore empty files, include hidden files, one name per hard-linked file
# (rdfind/duff/jdupes/fdupes defaults or the flags below).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
find_bin="$(realpath "${QUELVO_FIND:-$root/build/src/cli/quelvo-find}")"
tree="${1:-/usr}"
runs="${BENCH_RUNS:-7}"
cold_runs="${BENCH_COLD_RUNS:-3}"
sizes="${BENCH_SIZES-250000 500000 1000000}"
scale_runs="${BENCH_SCALE_RUNS:-3}"
out="${BENCH_OUT:-$root/bench-out/$(date -u +%Y%m%d-%H%M%S)}"
mkdir -p "$out/raw"
out="$(realpath "$out")"
work="$(mktemp -d /tmp/quelvo-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
trees_dir="${BENCH_TREES:-$work/trees}"
# Debian's Python, where the chart's matplotlib (python3-matplotlib) lives.
py=python3
[[ -x /usr/bin/python3 ]] && py=/usr/bin/python3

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
if ((cold_runs > 0)) && [[ ! -w /proc/sys/vm/drop_caches ]]; then
    echo "cannot drop the page cache (not root): no cold table" >&2
    cold_runs=0
fi

# The tools, in the order of the tables. The floor lists every name and
# size and does nothing else.
names=(quelvo-find floor jdupes rdfind duff fdupes)
[[ -n "${QUELVO_FIND_OLD:-}" ]] && names=(quelvo-find quelvo-old floor jdupes rdfind duff fdupes)
command_for() { # NAME TREE
    case "$1" in
    quelvo-find) echo "'$find_bin' --quiet -f groups '$2'" ;;
    quelvo-old) echo "'$QUELVO_FIND_OLD' --quiet -f groups '$2'" ;;
    floor) echo "find '$2' -printf '%s\n'" ;;
    jdupes) echo "jdupes -r -q '$2'" ;;
    rdfind) echo "rdfind -dryrun true -makeresultsfile false '$2'" ;;
    duff) echo "duff -r -z -p -q '$2'" ;;
    fdupes) echo "fdupes -r -n -q '$2'" ;;
    esac
}

# Appends one line of JSON per measurement to $out/raw/records.jsonl; the
# summary at the end reads them.
record() { # TABLE TREE FILES NAME HYPERFINE_JSON RSS_KIB
    "$py" - "$@" >>"$out/raw/records.jsonl" <<'PY'
import json, statistics, sys
table, tree, files, name, hf, rss = sys.argv[1:7]
result = json.load(open(hf))["results"][0]
times = result["times"]
print(json.dumps({"table": table, "tree": tree, "files": int(files), "tool": name,
                  "mean": statistics.fmean(times), "median": statistics.median(times),
                  "stddev": statistics.stdev(times) if len(times) > 1 else 0.0,
                  "runs": len(times), "times": times,
                  "rss_kib": int(rss) if rss else None}))
PY
}

peak_rss() { # NAME TREE -> KiB
    local log="$out/raw/time-$1-$(basename "$2").txt"
    /usr/bin/time -v bash -c "$(command_for "$1" "$2") >/dev/null 2>&1" 2>"$log" || true
    awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$log"
}

check_groups() { # TREE LABEL
    eval "$(command_for quelvo-find "$1")" >"$work/quelvo.txt"
    jdupes -r -q "$1" >"$work/jdupes.txt" || true
    local verdict
    verdict="$("$py" "$here/compare_groups.py" "$work/quelvo.txt" "$work/jdupes.txt" || true)"
    echo "-- groups, quelvo-find vs jdupes: $(echo "$verdict" | tr '\n' ' ')"
    "$py" -c 'import json,sys; print(json.dumps({"table": "groups", "tree": sys.argv[1], "label": sys.argv[2], "identical": "identical groups" in sys.argv[3], "text": sys.argv[3]}))' \
        "$1" "$2" "$verdict" >>"$out/raw/records.jsonl"
    if [[ -n "${QUELVO_FIND_OLD:-}" ]]; then
        eval "$(command_for quelvo-old "$1")" >"$work/quelvo-old.txt"
        cmp -s "$work/quelvo.txt" "$work/quelvo-old.txt" &&
            echo "-- quelvo-old: same output, byte for byte" || echo "-- quelvo-old: OUTPUT DIFFERS"
    fi
}

# One table: every tool on TREE, hyperfine per tool (one tool's failure or
# slowness does not lose the others' figures).
measure() { # TABLE TREE FILES RUNS
    local table="$1" t="$2" files="$3" n="$4"
    local label="$table-$(basename "$t")"
    echo "-- $table: $t, $files files, $n runs, load: $(uptime | sed 's/.*load/load/')"
    for name in "${names[@]}"; do
        local json="$out/raw/hyperfine-$label-$name.json"
        # -N: no shell in between; hyperfine discards the output itself.
        hyperfine -N --warmup 1 --runs "$n" -i --export-json "$json" \
            -n "$name" "$(command_for "$name" "$t")" >"$out/raw/hyperfine-$label-$name.txt" 2>&1
        local rss
        rss="$(peak_rss "$name" "$t")"
        record "$table" "$t" "$files" "$name" "$json" "$rss"
        printf '   %-12s %8.3f s%s\n' "$name" \
            "$("$py" -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["mean"])' "$json")" \
            "${rss:+   $((rss / 1024)) MiB}"
    done
}

# The cold table, in rounds, each running every tool once, the page cache
# dropped before each run: the machine's speed drifts over the minutes a
# cold table takes, and a block of one tool's runs would catch one stretch
# of it while the next tool catches another.
measure_rounds() { # TABLE TREE FILES RUNS
    local table="$1" t="$2" files="$3" n="$4"
    local label="$table-$(basename "$t")"
    echo "-- $table: $t, $files files, $n rounds, load: $(uptime | sed 's/.*load/load/')"
    local round name
    for ((round = 1; round <= n; round++)); do
        for name in "${names[@]}"; do
            hyperfine -N --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'" --runs 1 -i \
                --export-json "$out/raw/hyperfine-$label-$name-$round.json" \
                -n "$name" "$(command_for "$name" "$t")" \
                >>"$out/raw/hyperfine-$label-$name.txt" 2>&1
        done
    done
    for name in "${names[@]}"; do
        local json="$out/raw/hyperfine-$label-$name.json"
        "$py" - "$json" "$out/raw/hyperfine-$label-$name-"*.json <<'PY'
import json, statistics, sys
runs = [json.load(open(f))["results"][0] for f in sys.argv[2:]]
times = [t for r in runs for t in r["times"]]
merged = dict(runs[0], times=times, mean=statistics.fmean(times),
              median=statistics.median(times),
              stddev=statistics.stdev(times) if len(times) > 1 else 0.0,
              min=min(times), max=max(times))
json.dump({"results": [merged]}, open(sys.argv[1], "w"), indent=1)
PY
        rm -f "$out/raw/hyperfine-$label-$name-"*.json
        record "$table" "$t" "$files" "$name" "$json" ""
        printf '   %-12s %8.3f s (median)\n' "$name" \
            "$("$py" -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["median"])' "$json")"
    done
}

file_count() { find "$1" -type f 2>/dev/null | wc -l; }

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
    echo "host: $(uname -srm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
    echo "quelvo-find: $find_bin ($("$find_bin" --version 2>/dev/null | head -1))"
    for p in jdupes rdfind duff fdupes hyperfine; do
        echo "$p: $(dpkg-query -W -f '${Version}' "$p" 2>/dev/null)"
    done
} | tee "$out/raw/environment.txt"
"$py" -c 'import json,sys; print(json.dumps({"table": "environment", "text": open(sys.argv[1]).read()}))' \
    "$out/raw/environment.txt" >"$out/raw/records.jsonl"
echo "load at start: $(uptime)"

files="$(file_count "$tree")"
echo
echo "==== $tree: $files files"
check_groups "$tree" "$(basename "$tree")"
measure warm "$tree" "$files" "$runs"
if ((cold_runs > 0)); then
    measure_rounds cold "$tree" "$files" "$cold_runs"
    sync && echo 3 >/proc/sys/vm/drop_caches # leave no tool's cache behind
fi

for size in $sizes; do
    t="$trees_dir/tree-$size"
    if [[ ! -f "$t.done" ]]; then
        echo
        echo "== generating $t ($size files)"
        rm -rf "$t"
        mkdir -p "$trees_dir"
        "$py" "$here/make_tree.py" "$t" "$size"
        touch "$t.done"
    fi
    echo
    echo "==== $t: $size files"
    check_groups "$t" "tree-$size"
    measure scale "$t" "$size" "$scale_runs"
done

# The hash cache: a first and a second --cache run against the floor, on
# TREE and a generated tree of 200 000 files (or the smallest one above),
# in a cache of their own.
if [[ -z "${BENCH_NO_CACHED:-}" ]]; then
    cached_trees=("$tree")
    first_size="${sizes%% *}"
    [[ -n "$first_size" ]] && cached_trees+=("$trees_dir/tree-$first_size")
    echo
    echo "==== second runs with --cache"
    XDG_CACHE_HOME="$work/cache" QUELVO_FIND="$find_bin" "$here/cached_run.sh" \
        "${cached_trees[@]}" | tee "$out/cached.txt"
fi
echo "load at end: $(uptime)"
"$py" -c 'import json,subprocess; print(json.dumps({"table": "load", "text": subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()}))' \
    >>"$out/raw/records.jsonl"

echo
docs=()
[[ -n "${BENCH_DOCS:-}" ]] && docs=("$root/docs")
"$py" "$here/plot.py" "$out/raw/records.jsonl" "$out" "${docs[@]}"
echo
echo "results: $out (results.json, results.csv, benchmarks.md, scaling.png)"

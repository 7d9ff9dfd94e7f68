#!/usr/bin/env python3
"""Turns the measurements of bench/compare_peers.sh into tables and a chart.

Usage: plot.py RECORDS.jsonl OUT_DIR [DOCS_DIR]
Reads the one-JSON-object-a-line records the benchmark wrote and writes, into
OUT_DIR: results.json (all records, grouped by table), results.csv (one line
per tool and tree), benchmarks.md (the warm, cold and scaling tables in
Markdown, also printed) and scaling.png (time and peak memory against file
count for every tool; needs python3-matplotlib, skipped without it).
With DOCS_DIR, the chart also goes to DOCS_DIR/benchmark-scaling.png and the
tables replace what stands between the markers in DOCS_DIR/benchmarks.md.
"""
import csv
import json
import os
import sys

TOOLS = ["quelvo-find", "quelvo-old", "floor", "jdupes", "rdfind", "duff", "fdupes"]
PEERS = ["jdupes", "rdfind", "duff", "fdupes"]


def load(path):
    records = [json.loads(line) for line in open(path) if line.strip()]
    by_table = {}
    for r in records:
        by_table.setdefault(r["table"], []).append(r)
    return by_table


def ordered(rows):
    return sorted(rows, key=lambda r: TOOLS.index(r["tool"]) if r["tool"] in TOOLS else 99)


def mib(kib):
    return "%.1f" % (kib / 1024) if kib else "–"


def timing_table(rows, figure, label):
    """One tree, one row per tool: time, ratios to the floor and the fastest
    peer, peak memory."""
    rows = ordered(rows)
    t = {r["tool"]: r[figure] for r in rows}
    floor = t.get("floor")
    peers = [t[p] for p in PEERS if p in t]
    fastest = min(peers) if peers else None
    lines = ["| tool | %s | ± stddev | × floor | × fastest peer | peak RSS MiB |" % label,
             "|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %s | %.3f s | %.3f | %s | %s | %s |" % (
            r["tool"], r[figure], r["stddev"],
            "%.2f" % (r[figure] / floor) if floor else "–",
            "%.2f" % (r[figure] / fastest) if fastest else "–",
            mib(r.get("rss_kib"))))
    if "quelvo-find" in t and floor and fastest:
        q = t["quelvo-find"]
        lines.append("")
        lines.append("quelvo-find: %.2f× the floor, %.2f× the fastest peer (%s)." % (
            q / floor, q / fastest, min((p for p in PEERS if p in t), key=lambda p: t[p])))
    return lines


def scaling_tables(rows):
    sizes = sorted({r["files"] for r in rows})
    tools = [n for n in TOOLS if any(r["tool"] == n for r in rows)]
    cell = {(r["tool"], r["files"]): r for r in rows}
    head = "| tool | " + " | ".join("%d files" % s for s in sizes) + " |"
    rule = "|---|" + "---|" * len(sizes)
    lines = ["Time (mean of warm runs), and µs per file:", "", head, rule]
    for n in tools:
        lines.append("| %s | " % n + " | ".join(
            "%.3f s (%.1f µs)" % (cell[n, s]["mean"], 1e6 * cell[n, s]["mean"] / s)
            if (n, s) in cell else "–" for s in sizes) + " |")
    lines += ["", "Peak RSS, MiB:", "", head, rule]
    for n in tools:
        lines.append("| %s | " % n + " | ".join(
            mib(cell[n, s].get("rss_kib")) if (n, s) in cell else "–" for s in sizes) + " |")
    lines += ["", "quelvo-find against the floor and the fastest peer:", "",
              "| files | × floor | × fastest peer | fastest peer | peak RSS / lowest peer's |",
              "|---|---|---|---|---|"]
    for s in sizes:
        q = cell.get(("quelvo-find", s))
        f = cell.get(("floor", s))
        peers = [cell[p, s] for p in PEERS if (p, s) in cell]
        if not q or not peers:
            continue
        best = min(peers, key=lambda r: r["mean"])
        lowest_rss = min((r.get("rss_kib") or 0 for r in peers if r.get("rss_kib")), default=0)
        lines.append("| %d | %s | %.2f | %s | %s |" % (
            s, "%.2f" % (q["mean"] / f["mean"]) if f else "–", q["mean"] / best["mean"],
            best["tool"], "%.2f" % (q["rss_kib"] / lowest_rss) if lowest_rss and q.get("rss_kib") else "–"))
    return lines


def markdown(tables):
    lines = []
    env = tables.get("environment", [{}])[0].get("text", "").strip()
    if env:
        lines += ["```", env] + ["load at end: " + r["text"] for r in tables.get("load", [])] + ["```", ""]
    groups = tables.get("groups", [])
    if groups:
        lines += ["Groups, quelvo-find against jdupes (names of one hard-linked file taken as one):", ""]
        lines += ["- %s: %s" % (g["label"], g["text"].replace("\n", "; ")) for g in groups]
        lines.append("")
    for name, figure, label in (("warm", "mean", "mean"), ("cold", "median", "median")):
        rows = tables.get(name, [])
        if not rows:
            continue
        if name == "warm":
            what = "page cache kept warm, %d runs" % rows[0]["runs"]
        else:
            what = ("page cache dropped before every run, %d rounds of one run of each tool"
                    % rows[0]["runs"])
        lines += ["### %s: %s, %d files, %s" % (
            name.capitalize(), rows[0]["tree"], rows[0]["files"], what), ""]
        lines += timing_table(rows, figure, label) + [""]
    if tables.get("scale"):
        lines += ["### Scaling: generated trees (bench/make_tree.py), warm, %d runs" %
                  tables["scale"][0]["runs"], ""]
        lines += scaling_tables(tables["scale"]) + [""]
    return "\n".join(lines)


def write_csv(tables, path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["table", "tree", "files", "tool", "mean_s", "median_s", "stddev_s", "runs", "peak_rss_kib"])
        for name in ("warm", "cold", "scale"):
            for r in ordered(tables.get(name, [])):
                w.writerow([name, r["tree"], r["files"], r["tool"], "%.6f" % r["mean"],
                            "%.6f" % r["median"], "%.6f" % r["stddev"], r["runs"], r.get("rss_kib") or ""])


def chart(tables, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(no chart: python3-matplotlib is not installed)")
        return False
    rows = tables.get("scale", [])
    if not rows:
        return False
    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.5))
    styles = {"quelvo-find": dict(color="tab:red", linewidth=2.5, marker="o"),
              "quelvo-old": dict(color="tab:pink", marker="o", linestyle=":"),
              "floor": dict(color="black", linestyle="--", marker="s"),
              "jdupes": dict(color="tab:blue", marker="^"),
              "rdfind": dict(color="tab:orange", marker="v"),
              "duff": dict(color="tab:green", marker="<"),
              "fdupes": dict(color="tab:purple", marker=">")}
    for tool in [n for n in TOOLS if any(r["tool"] == n for r in rows)]:
        points = sorted((r["files"], r["mean"], r.get("rss_kib") or 0) for r in rows if r["tool"] == tool)
        xs = [p[0] / 1000 for p in points]
        style = styles.get(tool, dict(marker="^", alpha=0.8))
        left.plot(xs, [p[1] for p in points], label=tool, **style)
        if tool != "floor":
            right.plot(xs, [p[2] / 1024 for p in points], label=tool, **style)
    left.set(title="Time, warm cache", xlabel="files (thousands)", ylabel="seconds")
    right.set(title="Peak memory", xlabel="files (thousands)", ylabel="MiB (peak RSS)")
    for ax in (left, right):
        ax.grid(True, alpha=0.3)
        ax.set_xlim(left=0)
        ax.set_ylim(bottom=0)
    left.legend()
    fig.suptitle("Duplicate search on generated trees (floor: find -printf '%s\\n')")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    return True


BEGIN, END = "<!-- tables: bench/plot.py -->", "<!-- end of tables -->"


def update_docs(docs, text, chart_file):
    page = os.path.join(docs, "benchmarks.md")
    old = open(page).read()
    head, _, rest = old.partition(BEGIN)
    _, _, tail = rest.partition(END)
    with open(page, "w") as f:
        f.write(head + BEGIN + "\n" + text + "\n" + END + tail)
    if chart_file:
        import shutil
        shutil.copyfile(chart_file, os.path.join(docs, "benchmark-scaling.png"))
    print("updated: %s" % page)


def main():
    records, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    tables = load(records)
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump(tables, f, indent=1)
    write_csv(tables, os.path.join(out, "results.csv"))
    text = markdown(tables)
    with open(os.path.join(out, "benchmarks.md"), "w") as f:
        f.write(text + "\n")
    print(text)
    png = os.path.join(out, "scaling.png")
    made = chart(tables, png)
    if made:
        print("chart: %s" % png)
    if len(sys.argv) > 3:
        update_docs(sys.argv[3], text, png if made else None)


if __name__ == "__main__":
    main()

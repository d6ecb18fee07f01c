#!/usr/bin/env python3
"""Draws the table of run_bench.py: one horizontal bar per row, Zorvane's
time (or memory) divided by its floor's, on a logarithmic scale, with the
row's target as a mark across the bar; green where the target is met.

    draw_bench.py RESULTS.json PICTURE.png

run_bench.py calls it after a run; run it alone to redraw from the JSON.
"""

import argparse
import sys

import table

MET, NOT_MET, TARGET = "#3a9a4a", "#c8423b", "#222222"


def label_of(row):
    return f"{row.group}: {row.what}\nvs {row.against}"


def bar_text(row):
    if row.skipped:
        return "skipped"
    value = f"{row.ours:.0f} MiB" if row.unit == "MiB" else row.ratio_text()
    return f"{value}  (target {row.target_text()})"


def draw(rows, about, path):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot, ticker

    height = 0.55 * len(rows) + 1.6
    figure, axes = pyplot.subplots(figsize=(11, height), dpi=110)
    positions = list(range(len(rows)))[::-1]
    values = [row.ratio for row in rows if row.ratio]
    targets = [row.target for row in rows]
    low = min(values + targets) / 3
    high = max(values + targets) * 12
    for y, row in zip(positions, rows):
        if row.ratio:
            axes.barh(y, row.ratio - low, left=low, height=0.6,
                      color=MET if row.met else NOT_MET,
                      hatch="//" if row.stopped else None, edgecolor="white")
        axes.plot([row.target, row.target], [y - 0.42, y + 0.42], color=TARGET, linewidth=2)
        axes.text(max(row.ratio or low, row.target) * 1.15, y, bar_text(row), va="center",
                  fontsize=8)
    axes.set_xscale("log")
    axes.set_xlim(low, high)
    axes.xaxis.set_major_formatter(ticker.FuncFormatter(lambda x, _: f"{x:g}x"))
    axes.set_yticks(positions, [label_of(row) for row in rows], fontsize=8)
    axes.axvline(1, color="#999999", linewidth=0.8, linestyle=":")
    axes.set_xlabel("Zorvane / comparison (time, or peak memory / budget); "
                    "black mark: the target, met left of it (log scale)", fontsize=9)
    measured = [row for row in rows if not row.skipped]
    met = sum(row.met for row in measured)
    axes.set_title(f"make bench: {met} of {len(measured)} targets met "
                   f"({about.get('date', '')}, {about.get('processors', '?')} processors, "
                   f"{about.get('file_system', '?')}, median of {about.get('runs', '?')} runs)",
                   fontsize=10)
    axes.grid(axis="x", which="major", color="#dddddd")
    axes.set_axisbelow(True)
    figure.tight_layout()
    figure.savefig(path)
    pyplot.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("picture")
    args = parser.parse_args()
    rows, about = table.load(args.results)
    draw(rows, about, args.picture)
    return 0


if __name__ == "__main__":
    sys.exit(main())

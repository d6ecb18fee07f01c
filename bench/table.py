"""The benchmark's one table: a row per comparison, Zorvane's median against
the floor's (or the named comparison's), their ratio and the target it is
held to; printed as text and kept as JSON for draw_bench.py."""

import json
from dataclasses import asdict, dataclass, field, fields


@dataclass
class Row:
    group: str          # "filter", "in place", "many files", ...
    what: str           # what Zorvane does: "encode 64 MiB"
    against: str        # what it is compared with: "copy floor"
    ours: float | None  # seconds, or MiB when unit is "MiB"
    theirs: float | None
    target: float       # the greatest ours / theirs that meets the target
    runs: int = 0
    unit: str = "s"
    # The target said the other way round: theirs at least 1 / target times
    # ours ("30x faster than the peer").
    faster: bool = False
    # The comparison was stopped before it finished: theirs is a least value,
    # so the ratio is a greatest one.
    stopped: bool = False
    note: str = ""
    skipped: str = ""   # why the row was not measured, when it was not
    # Every run's seconds, to judge the noise by.
    ours_all: list = field(default_factory=list)
    theirs_all: list = field(default_factory=list)

    @property
    def ratio(self):
        if self.skipped or not self.ours or not self.theirs:
            return None
        return self.ours / self.theirs

    @property
    def met(self):
        return self.ratio is not None and self.ratio <= self.target

    def ratio_text(self):
        if self.ratio is None:
            return "-"
        if self.faster:
            return f"{'> ' if self.stopped else ''}{1 / self.ratio:.1f}x faster"
        return f"{'< ' if self.stopped else ''}{self.ratio:.2f}x"

    def target_text(self):
        if self.faster:
            return f">= {1 / self.target:.0f}x faster"
        if self.unit == "MiB" and self.against == "budget":
            return f"<= {self.theirs:.0f} MiB"
        return f"<= {self.target:g}x"

    def verdict(self):
        if self.skipped:
            return "skipped"
        return "met" if self.met else "NOT MET"


def quantity(value, unit, stopped=False):
    if value is None:
        return "-"
    prefix = "> " if stopped else ""
    if unit == "MiB":
        return f"{prefix}{value:.0f} MiB"
    if value < 0.01:
        return f"{prefix}{value * 1000:.2f} ms"
    return f"{prefix}{value * 1000:.0f} ms"


COLUMNS = ("group", "what", "against", "Zorvane", "other", "ratio", "target", "runs", "")


def cells(row):
    return (row.group, row.what, row.against, quantity(row.ours, row.unit),
            quantity(row.theirs, row.unit, row.stopped), row.ratio_text(), row.target_text(),
            str(row.runs) if row.runs else "-", row.verdict())


def text(rows):
    """The table as lines of text, the notes numbered below it."""
    table = [COLUMNS] + [cells(row) for row in rows]
    widths = [max(len(line[i]) for line in table) for i in range(len(COLUMNS))]
    right = {3, 4, 5, 7}
    lines = []
    notes = []
    for number, line in enumerate(table):
        row = rows[number - 1] if number else None
        padded = [cell.rjust(widths[i]) if i in right else cell.ljust(widths[i])
                 for i, cell in enumerate(line)]
        mark = ""
        if row and (row.note or row.skipped):
            notes.append(row.skipped or row.note)
            mark = f" [{len(notes)}]"
        lines.append("  ".join(padded).rstrip() + mark)
        if number == 0:
            lines.append("-" * len(lines[0]))
    measured = [row for row in rows if not row.skipped]
    lines.append("")
    lines.append(f"{sum(row.met for row in measured)} of {len(measured)} targets met"
                 + (f", {len(rows) - len(measured)} skipped" if len(rows) > len(measured) else ""))
    for number, note in enumerate(notes, 1):
        lines.append(f"[{number}] {note}")
    return lines


def save(path, rows, about):
    """Writes the rows, with their ratios and verdicts, and what the run was
    (`about`: machine, date, sizes) to `path`."""
    entries = []
    for row in rows:
        entry = asdict(row)
        entry.update(ratio=row.ratio, met=row.met if not row.skipped else None,
                     ratio_text=row.ratio_text(), target_text=row.target_text())
        entries.append(entry)
    with open(path, "w") as f:
        json.dump({"about": about, "rows": entries}, f, indent=1, ensure_ascii=False)
        f.write("\n")


def load(path):
    """The rows and `about` of a file `save` wrote."""
    with open(path) as f:
        data = json.load(f)
    names = {field.name for field in fields(Row)}
    rows = [Row(**{k: v for k, v in entry.items() if k in names}) for entry in data["rows"]]
    return rows, data["about"]

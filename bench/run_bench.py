#!/usr/bin/env python3
"""End-to-end benchmark of zorvane-cli against its floors, in one table.

The floors (bench/floors.c) deliver the same bytes the same way with no
conversion at all, so that what is left is the price of Zorvane's own work.
The table is printed, written as JSON and drawn (draw_bench.py).

    run_bench.py --build build-release [--quick] [--runs 5] [--only GROUP...]
                 [--skip GROUP...] [--build-windows] [--micro]

Every floor writes exactly the bytes Zorvane writes, read from a ready copy
of Zorvane's own output, so that both pay for the same writes and fsyncs.
Files rewritten in place are fresh copies made outside the timing, settled
on the disk (sync), in a work folder on the project's own file system (not
tmpfs, where fsync costs nothing). Zorvane's runs and the floor's alternate,
so that a disk that turns slow for a while slows both; each figure is the
median of --runs runs. The groups of rows of the table (--only runs some
alone):

  filter       the 64 MiB language file through - (encode, decode) against
               `zorvane_floors copy - -` of the output: at most 2x
  in-place     the same file in place, fsync included, against
               `zorvane_floors replace OUTPUT COPY`: at most 1.3x
  files        2,000 files of 4 KiB in place (default -j) against many-seq
               (each file saved in turn: at most 0.5x) and many-batched (64
               at a time, as dpkg does: at most 1.5x)
  big          a 512 MiB file in place: peak resident memory at most 64 MiB,
               and at least 30x faster than the Python peer
               (peers/cdata_refs.py, one run, stopped once it has taken 31x
               Zorvane's time or --peer-timeout, whichever is longer)
  startup      encode - of one 4 KB file against cat of it, --startup-runs
               runs each (posix_spawn, no fsync in either): at most 1.2x
  windows      the Windows zorvane-cli.exe under Wine, in place on the 64 MiB
               file, against the Linux one: at most 1.5x, Wine's own start-up
               subtracted (wine_bench.py); --build-windows builds the exe
  scaling      the 64 MiB file through - against 4x the 16 MiB one: 1.15x
  adversarial  12 MiB lines of unterminated "CDATA[" against 12 MiB of
               ordinary text, through -: at most 3x; and the peak memory of
               decoding in place one content of 256 MiB that no cut parts
               ("&&&...", "&#x&#x...", "&#000...065;"): at most 64 MiB
  git          git add + commit + checkout of the 2,000 files with the git
               filter against git without it: at most 2x; in 20,000 files,
               checkout and status after touch: 2x, show and log -p of
               commits of 200 files (first and later looks): 3x;
               git-filter's peak memory on the 64 MiB files against their
               size: 2x (git_bench.py)

and, only when named with --only: forms (the filter rows with each SIMD
form forced, ZORVANE_SIMD). --files-only, --git-only and --forms-only are
short for --only of that group.

--quick runs every group on a corpus a sixteenth of the size (200 small
files, a 32 MiB "big" file), 3 runs and 20 start-ups: under a minute, for
trying the machinery; its numbers say little.

The table is written to BUILD/bench-table.txt and BUILD/bench-results.json
and drawn as docs/bench.png by a full run of all default groups (as `make
bench` runs it); a quick run, or one of some groups, writes its files with
-quick or -partial in their names and draws BUILD/bench-quick.png or
bench-partial.png (--results and --picture choose other paths). A group that
fails shows in the table as such, and the run exits 1.
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import traceback

import draw_bench
import git_bench
import table
import timing
import wine_bench
from table import Row
from timing import Contender, fresh_copy, interleaved, median_seconds, seconds, timed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PEER = os.path.join(HERE, "peers", "cdata_refs.py")
MIB = 1 << 20
DEFAULT_GROUPS = ("filter", "in-place", "files", "big", "startup", "windows", "scaling",
                 "adversarial", "git")
EXTRA_GROUPS = ("forms",)


class Bench:
    """What every group needs: the programs, the corpus, a work folder and
    the options."""

    def __init__(self, args, corpus, work):
        bin_folder = os.path.abspath(os.path.join(args.build, "bin"))
        self.cli = os.path.join(bin_folder, "zorvane-cli")
        self.floors = os.path.join(bin_folder, "zorvane_floors")
        self.corpus = corpus
        self.work = work
        self.args = args
        self.runs = args.runs

    def source(self, name):
        return os.path.join(self.corpus, name)

    def path(self, name):
        return os.path.join(self.work, name)

    def output_of(self, command, source, name):
        """Zorvane's output for `source`, made once outside any timing: what
        the floors write."""
        output = self.path(name)
        if os.path.isdir(source):
            fresh_copy(source, output)
            subprocess.run([self.cli, command, output], check=True)
        else:
            with open(source, "rb") as f, open(output, "wb") as out:
                subprocess.run([self.cli, command, "-"], stdin=f, stdout=out, check=True)
        return output


def size_label(path):
    return f"{os.path.getsize(path) / MIB:.0f} MiB"


def input_label(command, path):
    """"64 MiB" for the language file, "122 MiB (encoded)" for its encoded
    form, which decode reads."""
    return size_label(path) + (" (encoded)" if command == "decode" else "")


def filter_rows(bench, group="filter", env_prefix=(), label_suffix=""):
    """The 64 MiB file through - against the copy floor, encode and decode."""
    rows = []
    for command, name in (("encode", "lang-64.xml.php"), ("decode", "lang-64.enc.xml.php")):
        source = bench.source(name)
        expected = bench.output_of(command, source, "filter-expected.xml.php")
        ours_out, floor_out = bench.path("filter-ours.out"), bench.path("filter-floor.out")
        runs = interleaved({
            "ours": Contender(None, lambda: timed(list(env_prefix) + [bench.cli, command, "-"],
                                                  source, ours_out)),
            "floor": Contender(None, lambda: timed([bench.floors, "copy", "-", "-"],
                                                   expected, floor_out)),
        }, bench.runs)
        check_outputs(expected, {f"{command} -": ours_out, "copy floor": floor_out})
        peak = timing.peak_mib(runs["ours"])
        rows.append(Row(group, f"{command} {input_label(command, source)} through -{label_suffix}",
                        "copy floor", median_seconds(runs["ours"]),
                        median_seconds(runs["floor"]), 2.0, bench.runs,
                        ours_all=seconds(runs["ours"]), theirs_all=seconds(runs["floor"]),
                        note=f"{command} through -: Zorvane's peak memory {peak:.0f} MiB; the "
                             f"floor copies the {size_label(expected)} output"))
        for path in (expected, ours_out, floor_out):
            timing.remove(path)
    return rows


def check_outputs(expected, outputs):
    """Raises Failed unless each of `outputs` (name: file or folder left by
    the last timed run) holds the bytes of `expected`: a run that wrote
    something else, or nothing, timed nothing worth comparing."""
    for name, path in outputs.items():
        if subprocess.run(["diff", "-rq", expected, path], stdout=subprocess.DEVNULL).returncode:
            raise timing.Failed(f"{name}: its output differs from {expected}")


def in_place_rows(bench):
    """The 64 MiB file rewritten in place against the replace floor."""
    rows = []
    for command, name in (("encode", "lang-64.xml.php"), ("decode", "lang-64.enc.xml.php")):
        source = bench.source(name)
        expected = bench.output_of(command, source, "in-place-expected.xml.php")
        ours, floor = bench.path("in-place-ours.xml.php"), bench.path("in-place-floor.xml.php")
        runs = interleaved({
            "ours": Contender(lambda: fresh_copy(source, ours),
                              lambda: timed([bench.cli, command, ours])),
            "floor": Contender(lambda: fresh_copy(source, floor),
                               lambda: timed([bench.floors, "replace", expected, floor])),
        }, bench.runs)
        check_outputs(expected, {f"{command} in place": ours, "replace floor": floor})
        rows.append(Row("in place", f"{command} {input_label(command, source)} in place",
                        "replace floor",
                        median_seconds(runs["ours"]), median_seconds(runs["floor"]), 1.3,
                        bench.runs, ours_all=seconds(runs["ours"]),
                        theirs_all=seconds(runs["floor"]),
                        note=f"{command} in place: Zorvane's peak memory "
                             f"{timing.peak_mib(runs['ours']):.0f} MiB"))
        for path in (expected, ours, floor):
            timing.remove(path)
    return rows


def files_rows(bench):
    """The folder of small files in place against both many-file floors."""
    files = bench.source("files")
    names = os.listdir(files)
    average = sum(os.path.getsize(os.path.join(files, n)) for n in names) / len(names)
    expected = bench.output_of("encode", files, "files-expected")
    ours, seq, batched = (bench.path(n) for n in ("files-ours", "files-seq", "files-batched"))
    runs = interleaved({
        "ours": Contender(lambda: fresh_copy(files, ours),
                          lambda: timed([bench.cli, "encode", ours])),
        "many-seq": Contender(lambda: fresh_copy(expected, seq),
                              lambda: timed([bench.floors, "many-seq", seq])),
        "many-batched": Contender(lambda: fresh_copy(expected, batched),
                                  lambda: timed([bench.floors, "many-batched", batched])),
    }, bench.runs)
    check_outputs(expected, {"encode in place": ours, "many-seq": seq, "many-batched": batched})
    for path in (expected, ours, seq, batched):
        timing.remove(path)
    what = f"encode {len(names):,} x {average / 1000:.0f} KB in place"
    ours_median = median_seconds(runs["ours"])
    note = "zorvane-cli with no -j: however many files it has in flight by default"
    return [Row("many files", what, "many-seq floor", ours_median,
                median_seconds(runs["many-seq"]), 0.5, bench.runs, note=note,
                ours_all=seconds(runs["ours"]), theirs_all=seconds(runs["many-seq"])),
            Row("many files", what, "many-batched floor", ours_median,
                median_seconds(runs["many-batched"]), 1.5, bench.runs,
                ours_all=seconds(runs["ours"]), theirs_all=seconds(runs["many-batched"]))]


def big_file(piece_path, target, size):
    """Writes `piece_path` again and again to `target` up to `size` bytes,
    the last copy cut after a whole line."""
    with open(piece_path, "rb") as f:
        piece = f.read()
    written = 0
    with open(target, "wb") as out:
        while written + len(piece) <= size:
            out.write(piece)
            written += len(piece)
        rest = piece[: piece.rfind(b"\n", 0, size - written) + 1]
        out.write(rest)
    timing.settle()


def big_rows(bench):
    """A 512 MiB file in place: Zorvane's peak memory, and its time against
    the Python peer's."""
    size = 512 * MIB // (16 if bench.args.quick else 1)
    rows = []
    for command, name in (("encode", "lang-64.xml.php"), ("decode", "lang-64.enc.xml.php")):
        source = bench.path("big-source.xml.php")
        big_file(bench.source(name), source, size)
        ours = bench.path("big-ours.xml.php")
        runs = interleaved({"ours": Contender(lambda: fresh_copy(source, ours),
                                              lambda: timed([bench.cli, command, ours]))},
                           bench.runs)["ours"]
        ours_median = median_seconds(runs)
        timing.remove(ours)
        label = f"{command} {input_label(command, source)} in place"
        rows.append(Row("big file", label, "budget", timing.peak_mib(runs), 64, 1.0, bench.runs,
                        unit="MiB", note=f"{label}: the peak of the {bench.runs} runs"))
        peer_copy = bench.path("big-peer.xml.php")
        fresh_copy(source, peer_copy)
        limit = max(bench.args.peer_timeout, 31 * ours_median)
        peer = timed([sys.executable, PEER, command, peer_copy], timeout=limit)
        timing.remove(peer_copy)
        timing.remove(source)
        rows.append(Row("big file", label, "Python peer", ours_median,
                        peer.seconds if peer else limit, 1 / 30, 1, faster=True,
                        stopped=peer is None, ours_all=seconds(runs),
                        note=(f"{label}: the peer (bench/peers/cdata_refs.py, re.sub) ran once"
                              + (f" and was stopped after {limit:.0f} s" if peer is None else ""))))
    return rows


def startup_rows(bench):
    """encode - of one small file against cat of it: the cost of starting."""
    small = os.path.join(bench.source("files"), sorted(os.listdir(bench.source("files")))[0])
    out = bench.path("startup.out")
    cat = shutil.which("cat")
    times = {"ours": [], "cat": []}
    for round_number in range(bench.args.startup_runs):
        order = ("ours", "cat") if round_number % 2 == 0 else ("cat", "ours")
        for name in order:
            argv = [bench.cli, "encode", "-"] if name == "ours" else [cat]
            times[name].append(timing.spawned(argv, small, out))
    timing.remove(out)
    return [Row("start-up", f"encode - of one {os.path.getsize(small) / 1000:.0f} KB file",
                "cat", statistics.median(times["ours"]), statistics.median(times["cat"]), 1.2,
                bench.args.startup_runs, ours_all=[round(t, 6) for t in times["ours"]],
                theirs_all=[round(t, 6) for t in times["cat"]],
                note="start-up: both through standard streams (< file > out), started "
                     "with posix_spawn; cat is the comparison this target names, not a floor")]


def windows_rows(bench):
    sources = [(command, bench.source(name), input_label(command, bench.source(name)))
               for command, name in (("encode", "lang-64.xml.php"),
                                     ("decode", "lang-64.enc.xml.php"))]
    return wine_bench.rows(bench.cli, sources, bench.work, bench.args)


def pair_rows(bench, group, pairs, against, target, scale=1.0, note=""):
    """Zorvane through - on one file against Zorvane on another (times
    `scale`), for each (command, file, other file, what) of `pairs`."""
    rows = []
    out = bench.path("pair.out")
    for command, name, other_name, what in pairs:
        runs = interleaved({
            "ours": Contender(None, lambda: timed([bench.cli, command, "-"],
                                                  bench.source(name), out)),
            "other": Contender(None, lambda: timed([bench.cli, command, "-"],
                                                   bench.source(other_name), out)),
        }, bench.runs)
        rows.append(Row(group, f"{command} {what}", against, median_seconds(runs["ours"]),
                        scale * median_seconds(runs["other"]), target, bench.runs,
                        ours_all=seconds(runs["ours"]),
                        theirs_all=[scale * t for t in seconds(runs["other"])],
                        note=note if not rows else ""))
    timing.remove(out)
    return rows


def scaling_rows(bench):
    pairs = [(command, large, small, f"{input_label(command, bench.source(large))} through -")
             for command, large, small in (("encode", "lang-64.xml.php", "lang-16.xml.php"),
                                           ("decode", "lang-64.enc.xml.php",
                                            "lang-16.enc.xml.php"))]
    small = size_label(bench.source("lang-16.xml.php"))
    return pair_rows(bench, "scaling", pairs, f"4 x the {small} time", 4.6 / 4, scale=4,
                     note=f"scaling: a file 4 times the size against 4 times the {small} "
                          "one's time, through - (4.6x the smaller one's time at most)")


def adversarial_rows(bench):
    pairs = []
    for command in ("encode", "decode"):
        ordinary = "lang-12.xml.php" if command == "encode" else "lang-12.enc.xml.php"
        for name, what in (("adv-open.xml.php", 'a line of "CDATA[" repeated'),
                           ("adv-openx.xml.php", 'a line of "CDATA[x" repeated')):
            pairs.append((command, name, ordinary, f"{size_label(bench.source(name))}: {what}"))
    return pair_rows(bench, "adversarial", pairs, "as much ordinary text", 3.0,
                     note="adversarial: sections that never close, against the same size of "
                          "the language file, both through -") + long_content_rows(bench)


def long_content_rows(bench):
    """Decode in place of a file that is one content no cut parts: Zorvane's
    peak memory, which must not grow with the content."""
    size = 256 * MIB // (16 if bench.args.quick else 1)
    rows = []
    for what, head, unit, tail in (('"&" repeated', b"", b"&", b""),
                                   ('"&#x" repeated', b"", b"&#x", b""),
                                   ('"&#", zeros, "65;"', b"&#", b"0", b"65;")):
        source = bench.path("adv-content-source.xml.php")
        with open(source, "wb") as out:
            out.write(b"<a><![CDATA[" + head)
            block = unit * (MIB // len(unit))
            for _ in range(size // MIB):
                out.write(block)
            out.write(tail + b"]]></a>\n")
        timing.settle()
        ours = bench.path("adv-content.xml.php")
        runs = interleaved({"ours": Contender(lambda: fresh_copy(source, ours),
                                              lambda: timed([bench.cli, "decode", ours]))},
                           bench.runs)["ours"]
        timing.remove(ours)
        timing.remove(source)
        rows.append(Row("adversarial", f"decode in place, one content of {size // MIB} MiB: {what}",
                        "budget", timing.peak_mib(runs), 64, 1.0, bench.runs, unit="MiB",
                        note="" if rows else "adversarial, one content: Zorvane's peak memory "
                                             "over the runs, against a budget of 64 MiB"))
    return rows


def git_rows(bench):
    process, none = git_bench.run(bench.cli, bench.corpus, bench.work, bench.runs)
    count = len(os.listdir(bench.source("files-enc")))
    rows = [Row("git", f"add + commit + checkout of {count:,} files with the filter",
                 "git without a filter", process, none, 2.0, bench.runs)]
    medians = git_bench.history_with_template(bench.cli, bench.corpus, bench.work, bench.runs)
    many = count * git_bench.COPIES
    for step, what, target in (
            ("checkout", f"checkout of {many:,} files", 2.0),
            ("status", f"status after touch of {many:,} files", 2.0),
            ("show", f"show of a commit of {git_bench.CHANGED} files, first look", 3.0),
            ("show again", f"show of a commit of {git_bench.CHANGED} files, cached", 3.0),
            ("log -p", f"log -p of two commits of {git_bench.CHANGED} files", 3.0)):
        rows.append(Row("git", f"{what} with the filter", "git without a filter",
                        medians["process"][step], medians["none"][step], target, bench.runs))
    for what, peak, size in git_bench.filter_memory(bench.cli, bench.corpus, bench.work):
        rows.append(Row("git", f"git-filter's peak memory, {what}", "the file's size",
                        peak, size, 2.0, 1, unit="MiB"))
    return rows


def supported_forms():
    if os.uname().machine not in ("x86_64", "AMD64"):
        return ["scalar"]
    with open("/proc/cpuinfo") as cpuinfo:
        flags = cpuinfo.read()
    return ["scalar", "sse2"] + (["avx2"] if " avx2" in flags else [])


def forms_rows(bench):
    rows = []
    for form in supported_forms():
        rows += filter_rows(bench, group="form", env_prefix=("env", f"ZORVANE_SIMD={form}"),
                            label_suffix=f", {form}")
    return rows


GROUPS = {
    "filter": filter_rows, "in-place": in_place_rows, "files": files_rows, "big": big_rows,
    "startup": startup_rows, "windows": windows_rows, "scaling": scaling_rows,
    "adversarial": adversarial_rows, "git": git_rows, "forms": forms_rows,
}


def file_system_of(path):
    found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,SOURCE", "-T", path],
                           capture_output=True, text=True)
    return " on ".join(found.stdout.split()) or "unknown"


def parse_arguments():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join(__doc__.splitlines()[1:]))
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--quick", action="store_true",
                        help="small corpus, 3 runs: the machinery in under a minute")
    parser.add_argument("--runs", type=int, help="runs of each side (default 5, quick 3)")
    parser.add_argument("--only", nargs="+", choices=DEFAULT_GROUPS + EXTRA_GROUPS,
                        metavar="GROUP", help="only these groups")
    parser.add_argument("--skip", nargs="+", choices=DEFAULT_GROUPS, default=[],
                        metavar="GROUP", help="all default groups but these")
    for group in ("files", "git", "forms"):
        parser.add_argument(f"--{group}-only", action="append_const", dest="only_groups",
                            const=group, help=f"short for --only {group}")
    parser.add_argument("--peer-timeout", type=float, default=0.0,
                        help="seconds the peer may run at least (default: until it has "
                             "taken 31x Zorvane's time, which settles the target)")
    parser.add_argument("--startup-runs", type=int, help="start-ups of each (default 200, "
                        "quick 20)")
    parser.add_argument("--wine-starts", type=int, help="runs of Wine's start-up alone "
                        "(default 10, quick 3)")
    parser.add_argument("--build-windows", action="store_true",
                        help="build zorvane-cli.exe with the windows-release preset first")
    parser.add_argument("--work", help="folder for the copies (default BUILD/bench-work, "
                        "on the project's file system)")
    parser.add_argument("--results", help="the JSON written (default BUILD/bench-results.json)")
    parser.add_argument("--picture", help="the picture drawn (default docs/bench.png after a "
                        "full run of the default groups, else BUILD/bench.png)")
    parser.add_argument("--micro", action="store_true", help="run the micro-benchmarks first")
    args = parser.parse_args()
    if args.only and args.skip:
        parser.error("--only and --skip do not go together")
    args.only = (args.only or []) + (args.only_groups or [])
    args.runs = args.runs or (3 if args.quick else 5)
    args.startup_runs = args.startup_runs or (20 if args.quick else 200)
    args.wine_starts = args.wine_starts or (3 if args.quick else 10)
    return args


def chosen_groups(args):
    if args.only:
        return [group for group in GROUPS if group in args.only]
    return [group for group in DEFAULT_GROUPS if group not in args.skip]


def run_groups(bench, groups):
    """The rows of each group; a group that fails gives one row saying so."""
    rows, failed = [], False
    for group in groups:
        print(f"== {group} (load {', '.join(f'{x:.1f}' for x in os.getloadavg())})", flush=True)
        try:
            group_rows = GROUPS[group](bench)
        except (timing.Failed, subprocess.CalledProcessError, OSError) as error:
            traceback.print_exc()
            failed = True
            group_rows = [Row(group, "-", "-", None, None, 1.0, skipped=f"{group} FAILED: {error}")]
        for row in group_rows:
            print("   " + "  ".join(table.cells(row)), flush=True)
        rows += group_rows
    return rows, failed


def about_run(bench, args, groups, cli):
    version = subprocess.run([cli, "--version"], capture_output=True, text=True).stdout.strip()
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    return {"date": datetime.date.today().isoformat(), "processors": os.cpu_count(),
            "load": os.getloadavg(), "file_system": file_system_of(bench.work),
            "runs": args.runs, "quick": args.quick, "groups": groups,
            "zorvane": f"{version} ({commit})"}


def write_outputs(rows, about, lines, args, full):
    # A quick or partial run leaves the full run's files as they are.
    suffix = ("-quick" if args.quick else "") + ("-partial" if args.only or args.skip else "")
    results = args.results or os.path.join(args.build, f"bench-results{suffix}.json")
    table.save(results, rows, about)
    with open(os.path.join(args.build, f"bench-table{suffix}.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    picture = args.picture or (os.path.join(ROOT, "docs", "bench.png") if full
                               else os.path.join(args.build, f"bench{suffix}.png"))
    try:
        draw_bench.draw(rows, about, picture)
    except ImportError:
        print(f"results in {results}; no picture: install python3-matplotlib")
        return
    print(f"results in {results}, drawn in {picture}")


def main():
    args = parse_arguments()
    build_bin = os.path.join(args.build, "bin")
    cli = os.path.abspath(os.path.join(build_bin, "zorvane-cli"))
    for program in (cli, os.path.join(build_bin, "zorvane_floors")):
        if not os.access(program, os.X_OK):
            sys.exit(f"no {program}: build the release preset with -DZORVANE_BUILD_BENCH=ON")
    if not os.access(timing.TIME, os.X_OK):
        sys.exit(f"no {timing.TIME}: install the package 'time'")
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--build", args.build]
                   + (["--quick"] if args.quick else []), check=True)
    corpus = os.path.join(args.build, "bench-corpus-quick" if args.quick else "bench-corpus")

    if args.micro:
        micro = os.path.join(build_bin, "zorvane_micro_bench")
        subprocess.run([micro, "--benchmark_min_time=0.2"], check=True)

    base = args.work or os.path.join(args.build, "bench-work")
    os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zorvane-bench-", dir=base)
    bench = Bench(args, corpus, work)
    groups = chosen_groups(args)
    about = about_run(bench, args, groups, cli)
    if about["file_system"].startswith("tmpfs"):
        print("warning: the work folder is on tmpfs, where fsync costs nothing: the in-place "
              "rows mean little there (--work chooses another)")
    print(f"work folder {work} ({about['file_system']}); {about['processors']} processors; "
          f"median of {args.runs} runs", flush=True)
    try:
        rows, failed = run_groups(bench, groups)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    lines = table.text(rows)
    print()
    print("\n".join(lines))
    full = not args.quick and not args.only and not args.skip
    write_outputs(rows, about, lines, args, full)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

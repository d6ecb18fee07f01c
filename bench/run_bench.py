#!/usr/bin/env python3
"""End-to-end benchmark of zorvane-cli against `cat` (the floor) and a plain
Python peer, on the corpora of make_corpus.py.

    run_bench.py --build build-release [--runs 5] [--work DIR] [--micro]

For each corpus and command it takes the median wall time over the runs of:
  cli -      zorvane-cli CMD - < input > out
  cli file   zorvane-cli CMD work-copy   (the copy is made fresh before each
             run, outside the timing; a folder for the 2,000-file corpus)
  cat        cat input > out             (cp -r for the folder)
  peer       bench/peers/cdata_refs.py, through - (on the files for the
             folder), stopped after --peer-timeout seconds
and the peak resident memory of each (/usr/bin/time -v). Then it checks the
targets: on the 64 MiB language corpus through -, cli at least 20x faster
than the peer, at most 4x cat, peak memory at most 2 x (input + output);
64 MiB at most 4.6x the 16 MiB time; each adversarial 12 MiB line at most 3x
12 MiB of ordinary corpus. Decode is held to the same on the encoded corpus.

Then file mode against filter mode, fsync included, on the project's own file
system (not tmpfs, where the fsync and rename users pay cost nothing): file
mode at most 1.3x filter mode on the 64 MiB corpus; 2,000 files of 4 KiB at
most 1.2x the cost of writing, fsyncing and renaming the same output files
(a Python loop of write, fsync, rename and folder fsync); a 512 MiB file
rewritten in either mode with peak memory at most its size + 64 MiB.

Then, per form of the scanning kernels (ZORVANE_SIMD=scalar, sse2, avx2, as
far as the processor has them), the 64 MiB language corpus through -, against
cat and the peer: encode at most 3x cat, decode at most 2x cat, both at least
30x faster than the peer. --forms-only runs just that part.

Then the 2,000-file folder with 1, 2, 4 and 8 files in flight (-j) against
the write+fsync+rename loop one file at a time and with 8 files in flight,
side by side in one run: 8 in flight at most 0.5x the sequential loop and
1.5x the 8-in-flight loop. --files-only runs just that part.

Then git add + commit + checkout of the 2,000 files with the git filter of
`zorvane-cli git-setup` against the same without a filter (git_bench.py):
at most 2x. --git-only runs just that part.

Then one large file by threads: the 64 MiB language corpus (and its encoded
form for decode) through - and in file mode with -j 1 (one thread), 2 (a
writing thread beside the conversion), 3 and 4 (lines converted in blocks on
2 and 3 threads) and the default, wall and processor time side by side in
one run. --threads-only runs just that part.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import git_bench

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "peers", "cdata_refs.py")
TIME = "/usr/bin/time"

# name, encode input, decode input (relative to the corpus folder)
CORPORA = [
    ("lang-16", "lang-16.xml.php", "lang-16.enc.xml.php"),
    ("lang-64", "lang-64.xml.php", "lang-64.enc.xml.php"),
    ("lang-12", "lang-12.xml.php", "lang-12.enc.xml.php"),
    ("line-32", "line-32.xml.php", "line-32.enc.xml.php"),
    ("adv-open", "adv-open.xml.php", "adv-open.xml.php"),
    ("adv-openx", "adv-openx.xml.php", "adv-openx.xml.php"),
    ("files-2000", "files", "files-enc"),
]


class Result:
    def __init__(self, times, rss_kib, runs, timed_out=False, cpu_times=()):
        self.times = times
        self.median = statistics.median(times) if times else None
        # user + system seconds: what the run cost, however busy the machine
        self.cpu_median = statistics.median(cpu_times) if cpu_times else None
        self.rss_kib = rss_kib
        self.runs = runs
        self.timed_out = timed_out


LAST_CPU = [None]


def timed(argv, stdin_path=None, stdout_path=None, timeout=None):
    """Runs argv under /usr/bin/time -v; returns (seconds, peak RSS in KiB),
    or (None, None) on timeout. Leaves the user + system seconds in
    LAST_CPU[0]."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        command = [TIME, "-v", "-o", report.name] + argv
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        try:
            start = time.perf_counter()
            # A session of its own, so that a timeout ends time(1) and its child.
            process = subprocess.Popen(command, stdin=stdin, stdout=stdout,
                                       start_new_session=True)
            try:
                status = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                return None, None
            elapsed = time.perf_counter() - start
        finally:
            if stdin_path:
                stdin.close()
            if stdout_path:
                stdout.close()
        if status != 0:
            raise RuntimeError(f"{' '.join(argv)} exited with {status}")
        rss = 0
        cpu = 0.0
        for line in report.read().splitlines():
            if "Maximum resident set size" in line:
                rss = int(line.rsplit(":", 1)[1])
            if "User time (seconds)" in line or "System time (seconds)" in line:
                cpu += float(line.rsplit(":", 1)[1])
        LAST_CPU[0] = cpu
        return elapsed, rss


def repeat(runs, prepare, run, timeout=None):
    times, rss, cpu_times = [], 0, []
    for _ in range(runs):
        if prepare:
            prepare()
        elapsed, peak = run(timeout)
        if elapsed is None:
            return Result(times, rss, len(times), timed_out=True, cpu_times=cpu_times)
        times.append(elapsed)
        cpu_times.append(LAST_CPU[0])
        rss = max(rss, peak)
    return Result(times, rss, runs, cpu_times=cpu_times)


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(path, n)) for n in os.listdir(path))
    return os.path.getsize(path)


def fresh_copy(source, target):
    if os.path.isdir(target):
        shutil.rmtree(target)
    elif os.path.exists(target):
        os.remove(target)
    if os.path.isdir(source):
        shutil.copytree(source, target)
    else:
        shutil.copyfile(source, target)


def measure(cli, command, source, work, runs, peer_runs, peer_timeout):
    folder = os.path.isdir(source)
    out = os.path.join(work, "out.xml.php")
    copy = os.path.join(work, "copy" if folder else "copy.xml.php")
    results = {}

    def prepare():
        fresh_copy(source, copy)

    def in_copy():
        return sorted(os.path.join(copy, n) for n in os.listdir(copy))

    if not folder:
        results["cli -"] = repeat(
            runs, None, lambda t: timed([cli, command, "-"], source, out, t)
        )
        output_size = os.path.getsize(out)
    results["cli file"] = repeat(runs, prepare, lambda t: timed([cli, command, copy], timeout=t))
    if folder:
        output_size = size_of(copy)
        results["cat"] = repeat(
            runs,
            lambda: shutil.rmtree(copy, ignore_errors=True),
            lambda t: timed(["cp", "-r", source, copy], timeout=t),
        )
        results["peer"] = repeat(
            peer_runs,
            prepare,
            lambda t: timed([sys.executable, PEER, command] + in_copy(), timeout=t),
            peer_timeout,
        )
    else:
        results["cat"] = repeat(runs, None, lambda t: timed(["cat", source], None, out, t))
        results["peer"] = repeat(
            peer_runs,
            None,
            lambda t: timed([sys.executable, PEER, command, "-"], source, out, t),
            peer_timeout,
        )
    for path in (out, copy):
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)
    return results, size_of(source), output_size


def fmt_time(result):
    if result.timed_out and not result.times:
        return "timeout"
    text = f"{result.median * 1000:.0f}"
    return text + ("+" if result.timed_out else "")


def fmt_ms(seconds):
    return "-" if seconds is None else f"{seconds * 1000:.0f}"


def fmt_ratio(value):
    return "-" if value is None else f"{value:.2f}"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


FORMS = ("scalar", "sse2", "avx2")
# Filter-mode targets on lang-64: most times cat, least times faster than the peer.
FORM_TARGETS = {"encode": (3.0, 30.0), "decode": (2.0, 30.0)}


def supported_forms():
    flags = ""
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            flags = cpuinfo.read()
    except OSError:
        pass
    machine = os.uname().machine
    if machine not in ("x86_64", "AMD64"):
        return ["scalar"]
    return ["scalar", "sse2"] + (["avx2"] if " avx2" in flags else [])


def forms(cli, corpus, work, args):
    """Filter mode on lang-64 with each form forced; returns whether the
    targets were met by the form chosen by default (the last)."""
    out = os.path.join(work, "out.xml.php")
    peer_runs = args.peer_runs or args.runs
    print(f"Per form, lang-64 through -: median wall ms over {args.runs} runs "
          f"(peer {peer_runs}); load {os.getloadavg()}")
    header = (f"{'cmd':<8}{'form':<8}{'cli -':>8}{'cat':>7}{'peer':>9}{'cli/cat':>9}"
              f"{'peer/cli':>9}{'cpu cli':>9}{'cpu cat':>8}{'cpu/cat':>8}  targets (wall)")
    print(header)
    print("-" * len(header))
    met_all = True
    for command, name in (("encode", "lang-64.xml.php"), ("decode", "lang-64.enc.xml.php")):
        source = os.path.join(corpus, name)
        cat = repeat(args.runs, None, lambda t: timed(["cat", source], None, out, t))
        peer = repeat(peer_runs, None,
                      lambda t: timed([sys.executable, PEER, command, "-"], source, out, t),
                      args.peer_timeout)
        peer_time = max(peer.median or 0, args.peer_timeout) if peer.timed_out else peer.median
        most_cat, least_peer = FORM_TARGETS[command]
        for form in supported_forms():
            env_cli = ["env", f"ZORVANE_SIMD={form}", cli, command, "-"]
            result = repeat(args.runs, None, lambda t: timed(env_cli, source, out, t))
            to_cat = ratio(result.median, cat.median)
            from_peer = ratio(peer_time, result.median)
            met = (to_cat is not None and to_cat <= most_cat and from_peer is not None
                   and from_peer >= least_peer)
            print(f"{command:<8}{form:<8}{fmt_time(result):>8}{fmt_time(cat):>7}"
                  f"{('>' if peer.timed_out else '') + fmt_time(peer):>9}"
                  f"{fmt_ratio(to_cat):>9}{fmt_ratio(from_peer):>9}"
                  f"{fmt_ms(result.cpu_median):>9}{fmt_ms(cat.cpu_median):>8}"
                  f"{fmt_ratio(ratio(result.cpu_median, cat.cpu_median)):>8}  "
                  f"<= {most_cat}x cat, >= {least_peer}x peer: {'met' if met else 'NOT MET'}",
                  flush=True)
        met_all = met_all and met
    if os.path.exists(out):
        os.remove(out)
    return met_all


def write_fsync_rename(source, target):
    """The floor for rewriting a folder of files in place: each file's new
    bytes written to a temporary file, fsynced, renamed over it, and the
    folder fsynced, as a safe save must."""
    names = sorted(os.listdir(source))
    contents = [open(os.path.join(source, n), "rb").read() for n in names]
    folder = os.open(target, os.O_RDONLY)
    start = time.perf_counter()
    for name, data in zip(names, contents):
        temp = os.path.join(target, "." + name + ".tmp")
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, data)
        os.fsync(fd)
        os.close(fd)
        os.rename(temp, os.path.join(target, name))
        os.fsync(folder)
    elapsed = time.perf_counter() - start
    os.close(folder)
    return elapsed


def write_fsync_rename_in_flight(source, target, in_flight):
    """The same floor with `in_flight` files written, fsynced and renamed at
    once (fsyncs of different files overlap in the disk's queue), the folder
    fsynced once at the end."""
    from concurrent.futures import ThreadPoolExecutor
    names = sorted(os.listdir(source))
    contents = [open(os.path.join(source, n), "rb").read() for n in names]

    def save(item):
        name, data = item
        temp = os.path.join(target, "." + name + ".tmp")
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, data)
        os.fsync(fd)
        os.close(fd)
        os.rename(temp, os.path.join(target, name))

    folder = os.open(target, os.O_RDONLY)
    start = time.perf_counter()
    with ThreadPoolExecutor(in_flight) as pool:
        list(pool.map(save, zip(names, contents)))
    os.fsync(folder)
    elapsed = time.perf_counter() - start
    os.close(folder)
    return elapsed


def many_files(cli, corpus, work, args):
    """The 2,000-file folder rewritten with 1, 2, 4 and 8 files in flight,
    against the write+fsync+rename loop one file at a time and 8 at once,
    measured side by side in one run; returns whether the targets were met."""
    print("Many files (2,000 x 4 KiB, encode, fsync included, median of "
          f"{args.runs} runs, fresh copies):")
    files = os.path.join(corpus, "files")
    outputs = os.path.join(work, "files-out")
    fresh_copy(files, outputs)
    subprocess.run([cli, "encode", outputs], check=True)
    target = os.path.join(work, "files-run")
    floors = {"sequential loop": [], "8-in-flight loop": []}
    cli_times = {jobs: [] for jobs in (1, 2, 4, 8)}
    # Interleaved, so that a change of load falls on all alike.
    for _ in range(args.runs):
        for label in floors:
            fresh_copy(files, target)
            os.sync()
            floors[label].append(write_fsync_rename(outputs, target) if label.startswith("seq")
                                 else write_fsync_rename_in_flight(outputs, target, 8))
        for jobs in cli_times:
            fresh_copy(files, target)
            os.sync()
            start = time.perf_counter()
            subprocess.run([cli, "encode", "-j", str(jobs), target], check=True)
            cli_times[jobs].append(time.perf_counter() - start)
    shutil.rmtree(outputs)
    shutil.rmtree(target, ignore_errors=True)
    sequential = statistics.median(floors["sequential loop"])
    in_flight = statistics.median(floors["8-in-flight loop"])
    print(f"  {'':<24}{'ms':>7}{'/ seq loop':>12}{'/ 8 loop':>10}")
    for label, times in floors.items():
        median = statistics.median(times)
        print(f"  {label:<24}{median * 1000:>7.0f}{fmt_ratio(ratio(median, sequential)):>12}"
              f"{fmt_ratio(ratio(median, in_flight)):>10}")
    for jobs, times in cli_times.items():
        median = statistics.median(times)
        print(f"  {'cli -j ' + str(jobs):<24}{median * 1000:>7.0f}"
              f"{fmt_ratio(ratio(median, sequential)):>12}{fmt_ratio(ratio(median, in_flight)):>10}")
    default = statistics.median(cli_times[8])
    verdicts = []
    for label, value, limit in (("cli (8 in flight) / sequential loop", ratio(default, sequential), 0.5),
                                ("cli (8 in flight) / 8-in-flight loop", ratio(default, in_flight), 1.5)):
        met = value is not None and value <= limit
        verdicts.append(met)
        print(f"  {label:<58} {fmt_ratio(value):>7} <= {limit:<5} {'met' if met else 'NOT MET'}")
    print()
    return all(verdicts)


def single_file_threads(cli, corpus, work, args):
    """One 64 MiB file by the threads it may use (-j), through - and in file
    mode, interleaved so that a change of load falls on all alike."""
    print(f"One large file by threads (lang-64; median of {args.runs} runs; wall ms, "
          f"then processor ms; file mode with fsync); load {os.getloadavg()}")
    choices = (["-j", "1"], ["-j", "2"], ["-j", "3"], ["-j", "4"], [])
    header = f"  {'cmd':<8}{'threads':<9}{'- wall':>8}{'- cpu':>7}{'file wall':>11}{'file cpu':>10}{'cat':>6}"
    print(header)
    print("  " + "-" * (len(header) - 2))
    out = os.path.join(work, "out.xml.php")
    copy = os.path.join(work, "copy.xml.php")
    for command, name in (("encode", "lang-64.xml.php"), ("decode", "lang-64.enc.xml.php")):
        source = os.path.join(corpus, name)
        runs = {(tuple(j), mode): ([], []) for j in choices for mode in ("-", "file")}
        cat = repeat(args.runs, None, lambda t: timed(["cat", source], None, out, t))
        for _ in range(args.runs):
            for jobs in choices:
                for mode in ("-", "file"):
                    if mode == "-":
                        elapsed, _ = timed([cli, command] + jobs + ["-"], source, out)
                    else:
                        shutil.copyfile(source, copy)
                        elapsed, _ = timed([cli, command] + jobs + [copy])
                    runs[(tuple(jobs), mode)][0].append(elapsed)
                    runs[(tuple(jobs), mode)][1].append(LAST_CPU[0])
        for jobs in choices:
            cells = []
            for mode in ("-", "file"):
                wall, cpu = runs[(tuple(jobs), mode)]
                cells.append(statistics.median(wall))
                cells.append(statistics.median(cpu))
            label = jobs[1] if jobs else "default"
            print(f"  {command:<8}{label:<9}{fmt_ms(cells[0]):>8}{fmt_ms(cells[1]):>7}"
                  f"{fmt_ms(cells[2]):>11}{fmt_ms(cells[3]):>10}{fmt_time(cat):>6}", flush=True)
    for path in (out, copy):
        if os.path.exists(path):
            os.remove(path)
    print()


def file_mode(cli, corpus, work, table, args):
    """File mode against filter mode, the small-file floor and the memory of
    a 512 MiB file; prints the targets and returns whether all were met."""
    print("File mode (fsync included, work folder on the project's file system):")
    verdicts = []

    def check(label, value, limit):
        met = value is not None and value <= limit
        verdicts.append(met)
        print(f"  {label:<58} {fmt_ratio(value):>7} <= {limit:<5} {'met' if met else 'NOT MET'}")

    for command in ("encode", "decode"):
        results = table[("lang-64", command)][0]
        check(f"{command} lang-64: file mode / filter mode",
              ratio(results["cli file"].median, results["cli -"].median), 1.3)

    # The same 2,000 outputs written safely by the simplest loop, fresh copies
    # each run, against the rewrite of the same folder.
    files = os.path.join(corpus, "files")
    outputs = os.path.join(work, "files-out")
    fresh_copy(files, outputs)
    subprocess.run([cli, "encode", outputs], check=True)
    floor = []
    for _ in range(args.runs):
        target = os.path.join(work, "files-floor")
        fresh_copy(files, target)
        os.sync()
        floor.append(write_fsync_rename(outputs, target))
    shutil.rmtree(outputs)
    shutil.rmtree(os.path.join(work, "files-floor"), ignore_errors=True)
    cli_files = table[("files-2000", "encode")][0]["cli file"].median
    print(f"  2,000 files: cli {cli_files * 1000:.0f} ms, write+fsync+rename "
          f"{statistics.median(floor) * 1000:.0f} ms")
    check("encode files-2000: cli / write+fsync+rename",
          ratio(cli_files, statistics.median(floor)), 1.2)

    # 512 MiB: the 64 MiB corpus eight times (the encoded one four times for
    # decode), in both modes; peak memory against the input's size.
    mib = 1 << 20
    for command, source, times in (("encode", "lang-64.xml.php", 8),
                                   ("decode", "lang-64.enc.xml.php", 4)):
        big = os.path.join(work, "big.xml.php")
        with open(os.path.join(corpus, source), "rb") as f:
            piece = f.read()
        out = os.path.join(work, "out.xml.php")
        # One thread, the default, and blocks on three threads; the file made
        # anew each time, as file mode rewrites it.
        for jobs in ([], ["-j", "1"], ["-j", "4"]):
            with open(big, "wb") as f:
                for _ in range(max(1, (512 * mib) // len(piece))):
                    f.write(piece)
            size = os.path.getsize(big)
            label = " ".join(jobs) or "default"
            filter_time, filter_rss = timed([cli, command] + jobs + ["-"], big, out)
            os.remove(out)
            file_time, file_rss = timed([cli, command] + jobs + [big])
            print(f"  {command} {size / mib:.0f} MiB, {label}: filter {filter_time * 1000:.0f} ms "
                  f"{filter_rss / 1024:.0f} MiB peak, file {file_time * 1000:.0f} ms "
                  f"{file_rss / 1024:.0f} MiB peak")
            for mode, rss in (("filter", filter_rss), ("file", file_rss)):
                check(f"{command} 512 MiB {mode} {label}: peak / (size + 64 MiB)",
                      ratio(rss * 1024, size + 64 * mib), 1)
        os.remove(big)
    print(f"{sum(verdicts)} of {len(verdicts)} targets met")
    print()
    return all(verdicts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peer-runs", type=int, default=None,
                        help="runs of the peer (default: --runs on lang-64, 3 elsewhere)")
    parser.add_argument("--peer-timeout", type=float, default=20.0)
    parser.add_argument("--work", help="folder for outputs and file copies "
                        "(default: BUILD/bench-work, on the project's file system)")
    parser.add_argument("--only", nargs="*", help="corpus names to run")
    parser.add_argument("--micro", action="store_true", help="run the micro-benchmarks first")
    parser.add_argument("--forms-only", action="store_true",
                        help="only the per-form runs on the 64 MiB corpus")
    parser.add_argument("--files-only", action="store_true",
                        help="only the many-files table")
    parser.add_argument("--threads-only", action="store_true",
                        help="only the one-large-file-by-threads table")
    parser.add_argument("--git-only", action="store_true",
                        help="only git add + commit + checkout through the git filter")
    args = parser.parse_args()

    cli = os.path.abspath(os.path.join(args.build, "bin", "zorvane-cli"))
    if not os.access(cli, os.X_OK):
        sys.exit(f"no {cli}: build the release preset first")
    if not os.access(TIME, os.X_OK):
        sys.exit(f"no {TIME}: install the package 'time'")
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--build", args.build],
                   check=True)
    corpus = os.path.join(args.build, "bench-corpus")

    if args.micro:
        micro = os.path.join(args.build, "bin", "zorvane_micro_bench")
        subprocess.run([micro, "--benchmark_min_time=0.2"], check=True)

    base = args.work or os.path.join(args.build, "bench-work")
    os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zorvane-bench-", dir=base)

    if args.files_only:
        try:
            return 0 if many_files(cli, corpus, work, args) else 1
        finally:
            shutil.rmtree(work, ignore_errors=True)

    if args.threads_only:
        try:
            single_file_threads(cli, corpus, work, args)
            return 0
        finally:
            shutil.rmtree(work, ignore_errors=True)

    if args.git_only:
        try:
            return 0 if git_bench.run(cli, corpus, work, args.runs) else 1
        finally:
            shutil.rmtree(work, ignore_errors=True)

    if args.forms_only:
        try:
            return 0 if forms(cli, corpus, work, args) else 1
        finally:
            shutil.rmtree(work, ignore_errors=True)

    print(f"work folder {work}; median wall ms over {args.runs} runs; load {os.getloadavg()}")
    header = (f"{'corpus':<11}{'cmd':<7}{'in MiB':>7}{'out MiB':>8}{'cli -':>8}{'cli file':>9}"
              f"{'cat':>7}{'peer':>9}{'cli/cat':>8}{'peer/cli':>9}{'RSS MiB':>8}{'2(in+out)':>10}")
    print(header)
    print("-" * len(header))
    table = {}
    try:
        for name, encode_input, decode_input in CORPORA:
            if args.only and name not in args.only:
                continue
            for command, source in (("encode", encode_input), ("decode", decode_input)):
                peer_runs = args.peer_runs or (args.runs if name == "lang-64" else 3)
                results, in_size, out_size = measure(
                    cli, command, os.path.join(corpus, source), work, args.runs, peer_runs,
                    args.peer_timeout)
                table[(name, command)] = (results, in_size, out_size)
                main_result = results.get("cli -", results["cli file"])
                peer = results["peer"]
                peer_time = peer.median if peer.times else None
                if peer.timed_out:
                    peer_time = max(peer_time or 0, args.peer_timeout)
                mib = 1 << 20
                row = (f"{name:<11}{command:<7}{in_size / mib:>7.1f}{out_size / mib:>8.1f}"
                       f"{fmt_time(results['cli -']) if 'cli -' in results else '-':>8}"
                       f"{fmt_time(results['cli file']):>9}{fmt_time(results['cat']):>7}"
                       f"{(fmt_time(peer) if not peer.timed_out else '>' + str(int(args.peer_timeout * 1000))):>9}"
                       f"{fmt_ratio(ratio(main_result.median, results['cat'].median)):>8}"
                       f"{('>' if peer.timed_out else '') + fmt_ratio(ratio(peer_time, main_result.median)):>9}"
                       f"{main_result.rss_kib / 1024:>8.0f}{2 * (in_size + out_size) / mib:>10.0f}")
                print(row, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if args.only:
        return 0
    print()
    print("Targets (cli through -):")
    verdicts = []

    def check(label, value, limit, at_least=False):
        met = value is not None and (value >= limit if at_least else value <= limit)
        verdicts.append(met)
        sign = ">=" if at_least else "<="
        print(f"  {label:<58} {fmt_ratio(value):>7} {sign} {limit:<5} "
              f"{'met' if met else 'NOT MET'}")

    for command in ("encode", "decode"):
        results, in_size, out_size = table[("lang-64", command)]
        cli_time = results["cli -"].median
        peer = results["peer"]
        peer_time = max(peer.median or 0, args.peer_timeout) if peer.timed_out else peer.median
        check(f"{command} lang-64: peer / cli", ratio(peer_time, cli_time), 20, at_least=True)
        check(f"{command} lang-64: cli / cat", ratio(cli_time, results["cat"].median), 4)
        check(f"{command} lang-64: peak RSS / 2(in+out)",
              ratio(results["cli -"].rss_kib * 1024, 2 * (in_size + out_size)), 1)
        check(f"{command} lang-64 time / lang-16 time",
              ratio(cli_time, table[("lang-16", command)][0]["cli -"].median), 4.6)
        ordinary = table[("lang-12", command)][0]["cli -"].median
        for adversarial in ("adv-open", "adv-openx"):
            check(f"{command} {adversarial} time / lang-12 time",
                  ratio(table[(adversarial, command)][0]["cli -"].median, ordinary), 3)
    print(f"{sum(verdicts)} of {len(verdicts)} targets met")
    print()
    work = tempfile.mkdtemp(prefix="zorvane-bench-", dir=base)
    try:
        file_mode(cli, corpus, work, table, args)
        many_files(cli, corpus, work, args)
        git_bench.run(cli, corpus, work, args.runs)
        single_file_threads(cli, corpus, work, args)
        forms(cli, corpus, work, args)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

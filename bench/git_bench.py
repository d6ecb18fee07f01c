#!/usr/bin/env python3
"""zorvane-cli inside git: `git add` + `git commit` + `git checkout` of the
2,000 language files of make_corpus.py (about 4 KiB each, decoded as a
translator edits them) in a new repository,

  none       without any filter (the floor),
  process    with the set-up of `zorvane-cli git-setup` (one git-filter
             process for each git command),
  per file   with only filter.zorvane.clean and smudge (`encode -` and
             `decode -`, one process per file; what git before 2.11 runs),
             one run only,

median wall time of each step over the runs, the files copied in and the work
tree emptied before checkout outside the timing, and the processor time (user
+ system) of the three steps, git and the filter together, which a busy
machine disturbs less. Target: process at most 2x none in total. "none" and
"process" runs alternate.

    git_bench.py --build build-release [--runs 5] [--work DIR]

run_bench.py runs it as the "git" row of its table (--only git: that alone).
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STEPS = ("add", "commit", "checkout")


def git_environment(work, cli):
    """git with a home and configuration of its own, and zorvane-cli on the PATH."""
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="bench",
               GIT_AUTHOR_EMAIL="bench@example.com", GIT_COMMITTER_NAME="bench",
               GIT_COMMITTER_EMAIL="bench@example.com",
               PATH=os.path.dirname(cli) + os.pathsep + os.environ.get("PATH", ""))
    return env


def one_run(mode, template, work, env, count):
    """The seconds of each step in a new repository, and the processor
    seconds of all three ("cpu")."""
    repo = os.path.join(work, "repo")
    shutil.rmtree(repo, ignore_errors=True)
    os.makedirs(repo)

    def git(*args):
        subprocess.run(["git"] + list(args), cwd=repo, env=env, check=True,
                       stdout=subprocess.DEVNULL)

    git("init", "-q")
    if mode == "process":
        subprocess.run(["zorvane-cli", "git-setup"], cwd=repo, env=env, check=True,
                       stdout=subprocess.DEVNULL)
    elif mode == "per file":
        git("config", "filter.zorvane.clean", "zorvane-cli encode -")
        git("config", "filter.zorvane.smudge", "zorvane-cli decode -")
        git("config", "filter.zorvane.required", "true")
        with open(os.path.join(repo, ".gitattributes"), "w") as f:
            f.write("*.xml.php filter=zorvane -text\n")
    shutil.copytree(template, os.path.join(repo, "lang"))
    subprocess.run(["sync"], check=True)
    times = {}
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_before = usage.ru_utime + usage.ru_stime
    start = time.perf_counter()
    git("add", ".")
    times["add"] = time.perf_counter() - start
    start = time.perf_counter()
    git("commit", "-q", "-m", "files")
    times["commit"] = time.perf_counter() - start
    shutil.rmtree(os.path.join(repo, "lang"))
    start = time.perf_counter()
    git("checkout", "--", ".")
    times["checkout"] = time.perf_counter() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    # rmtree runs in this process, so the children's time is the steps'.
    times["cpu"] = usage.ru_utime + usage.ru_stime - cpu_before
    if len(os.listdir(os.path.join(repo, "lang"))) != count:
        raise RuntimeError(f"{mode}: not {count:,} files checked out")
    return times


def run(cli, corpus, work, runs):
    """Prints each filter's steps; returns the median totals of "process" and
    "none" (seconds), measured in turn so that a change of load falls on both."""
    env = git_environment(work, cli)
    version = subprocess.run(["git", "--version"], capture_output=True, text=True).stdout.strip()
    # The work tree as a translator has it: the decoded form, as checkout writes it.
    template = os.path.join(work, "git-template")
    shutil.rmtree(template, ignore_errors=True)
    shutil.copytree(os.path.join(corpus, "files-enc"), template)
    subprocess.run([cli, "decode", template], check=True)
    count = len(os.listdir(template))

    print(f"git add + commit + checkout of {count:,} files ({version}); median wall ms over "
          f"{runs} runs (per file: 1 run); load {os.getloadavg()}")
    header = (f"{'filter':<10}" + "".join(f"{s:>10}" for s in STEPS)
              + f"{'total':>10}{'/ none':>8}{'cpu':>8}{'/ none':>8}")
    print(header)
    print("-" * len(header))
    results = {"none": [], "process": []}
    for round_number in range(runs):
        for mode in ("none", "process") if round_number % 2 == 0 else ("process", "none"):
            results[mode].append(one_run(mode, template, work, env, count))
    results["per file"] = [one_run("per file", template, work, env, count)]
    totals = {}
    for mode, mode_results in results.items():
        medians = {s: statistics.median(r[s] for r in mode_results) for s in STEPS}
        totals[mode] = statistics.median(sum(r[s] for s in STEPS) for r in mode_results)
        cpu = statistics.median(r["cpu"] for r in mode_results)
        cpu_none = statistics.median(r["cpu"] for r in results["none"])
        print(f"{mode:<10}" + "".join(f"{medians[s] * 1000:>10.0f}" for s in STEPS)
              + f"{totals[mode] * 1000:>10.0f}{totals[mode] / totals['none']:>8.2f}"
              + f"{cpu * 1000:>8.0f}{cpu / cpu_none:>8.2f}", flush=True)
    shutil.rmtree(os.path.join(work, "repo"), ignore_errors=True)
    shutil.rmtree(template, ignore_errors=True)
    print()
    return totals["process"], totals["none"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", help="default: BUILD/bench-work")
    args = parser.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "bin", "zorvane-cli"))
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--build", args.build],
                   check=True)
    base = args.work or os.path.join(args.build, "bench-work")
    os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zorvane-git-bench-", dir=base)
    try:
        process, none = run(cli, os.path.join(args.build, "bench-corpus"), work, args.runs)
        ratio = process / none
        print(f"process / none {ratio:.2f} <= 2: {'met' if ratio <= 2 else 'NOT MET'}")
        return 0 if ratio <= 2 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

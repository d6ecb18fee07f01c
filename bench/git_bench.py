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

Then, in a repository of 20,000 files (the 2,000 in ten folders), none
against process, each step's median over the runs:

  checkout   of all 20,000 files, the work tree emptied first: at most 2x
  status     after touching every file (git reads and cleans them all): 2x
  show       of a commit that changes 200 files, its textconv cache
             emptied first (the first look at new history),
  show again the same, cached (every later look), and
  log -p     of it and the commit before, which changes 200 others (one
             cached, one first look): history at most 3x

and git-filter's peak memory (resident, GNU time) cleaning the decoded
64 MiB file and smudging the encoded one, against the file's size: at most
2x (git makes a filter take in the whole file before it answers).

    git_bench.py --build build-release [--runs 5] [--work DIR]

run_bench.py runs it as the "git" rows of its table (--only git: those alone).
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


def new_repository(repo, mode, env):
    """A new repository at `repo`, set up with git-setup for "process", and
    a function that runs git in it."""
    shutil.rmtree(repo, ignore_errors=True)
    os.makedirs(repo)

    def git(*args):
        subprocess.run(["git"] + list(args), cwd=repo, env=env, check=True,
                       stdout=subprocess.DEVNULL)

    git("init", "-q")
    if mode == "process":
        subprocess.run(["zorvane-cli", "git-setup"], cwd=repo, env=env, check=True,
                       stdout=subprocess.DEVNULL)
    return git


def one_run(mode, template, work, env, count):
    """The seconds of each step in a new repository, and the processor
    seconds of all three ("cpu")."""
    repo = os.path.join(work, "repo")
    git = new_repository(repo, mode, env)
    if mode == "per file":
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


def decoded_template(cli, corpus, work):
    """The work tree as a translator has it: the decoded form, as checkout writes it."""
    template = os.path.join(work, "git-template")
    shutil.rmtree(template, ignore_errors=True)
    shutil.copytree(os.path.join(corpus, "files-enc"), template)
    subprocess.run([cli, "decode", template], check=True)
    return template


def history_with_template(cli, corpus, work, runs):
    template = decoded_template(cli, corpus, work)
    try:
        return history(cli, template, work, git_environment(work, cli), runs)
    finally:
        shutil.rmtree(template, ignore_errors=True)


def run(cli, corpus, work, runs):
    """Prints each filter's steps; returns the median totals of "process" and
    "none" (seconds), measured in turn so that a change of load falls on both."""
    env = git_environment(work, cli)
    version = subprocess.run(["git", "--version"], capture_output=True, text=True).stdout.strip()
    template = decoded_template(cli, corpus, work)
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


HISTORY_STEPS = ("checkout", "status", "show", "show again", "log -p")
COPIES = 10  # folders of the 2,000 files: 20,000 files
CHANGED = 200  # files changed by each commit that show and log -p look at


def history_repository(mode, template, work, env):
    """A repository of COPIES x the template's files, set up as `mode` says,
    and two commits changing CHANGED files each."""
    repo = os.path.join(work, f"history-{mode}")
    git = new_repository(repo, mode, env)
    for copy in range(COPIES):
        shutil.copytree(template, os.path.join(repo, f"lang{copy}"))
    git("add", ".")
    git("commit", "-q", "-m", "files")
    # Two commits, each with one word more in the first content of CHANGED
    # files of a folder.
    for folder in ("lang0", "lang1"):
        for name in sorted(os.listdir(os.path.join(repo, folder)))[:CHANGED]:
            path = os.path.join(repo, folder, name)
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data.replace(b"]]>", " 変更]]>".encode(), 1))
        git("commit", "-q", "-a", "-m", f"changed {folder}")
    return repo


def history_run(repo, env):
    """The seconds of each history step in `repo`."""
    def timed(*args):
        start = time.perf_counter()
        subprocess.run(["git"] + list(args), cwd=repo, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return time.perf_counter() - start

    times = {}
    for copy in range(COPIES):
        shutil.rmtree(os.path.join(repo, f"lang{copy}"))
    times["checkout"] = timed("checkout", "--", ".")
    now = time.time() + 1
    for folder, _, names in os.walk(repo):
        if ".git" in folder:
            continue
        for name in names:
            os.utime(os.path.join(folder, name), (now, now))
    times["status"] = timed("status", "--porcelain")
    # The textconv cache, where the set-up keeps one, emptied: a first look.
    refs = subprocess.run(["git", "for-each-ref", "--format=%(refname)", "refs/notes/textconv/"],
                          cwd=repo, env=env, capture_output=True, text=True, check=True)
    for ref in refs.stdout.split():
        subprocess.run(["git", "update-ref", "-d", ref], cwd=repo, env=env, check=True)
    times["show"] = timed("show", "HEAD")
    times["show again"] = timed("show", "HEAD")
    times["log -p"] = timed("log", "-p", "HEAD~2..HEAD")
    return times


def history(cli, template, work, env, runs):
    """Prints the history steps of none and process; returns their medians
    by mode and step (seconds)."""
    count = len(os.listdir(template)) * COPIES
    repos = {mode: history_repository(mode, template, work, env) for mode in ("none", "process")}
    print(f"{count:,} files: checkout, status after touch, show of a commit of {CHANGED} files "
          f"(first look, cached) and log -p of it and the one before; median wall ms over "
          f"{runs} runs")
    header = f"{'filter':<10}" + "".join(f"{s:>12}" for s in HISTORY_STEPS)
    print(header)
    print("-" * len(header))
    results = {"none": [], "process": []}
    for round_number in range(runs):
        for mode in ("none", "process") if round_number % 2 == 0 else ("process", "none"):
            results[mode].append(history_run(repos[mode], env))
    medians = {mode: {s: statistics.median(r[s] for r in results[mode]) for s in HISTORY_STEPS}
               for mode in results}
    for mode in results:
        print(f"{mode:<10}" + "".join(f"{medians[mode][s] * 1000:>12.0f}" for s in HISTORY_STEPS))
    print(f"{'/ none':<10}" + "".join(
        f"{medians['process'][s] / medians['none'][s]:>12.2f}" for s in HISTORY_STEPS))
    print()
    for repo in repos.values():
        shutil.rmtree(repo, ignore_errors=True)
    return medians


def filter_request(command, path, data):
    """What git sends a filter process for one file, and the end."""
    def pkt(payload):
        return b"%04x" % (len(payload) + 4) + payload

    def text_list(*lines):
        return b"".join(pkt(line.encode() + b"\n") for line in lines) + b"0000"

    packets = [pkt(data[at:at + 65516]) for at in range(0, len(data), 65516)]
    return (text_list("git-filter-client", "version=2")
            + text_list("capability=clean", "capability=smudge")
            + text_list(f"command={command}", f"pathname={path}")
            + b"".join(packets) + b"0000")


def peak_memory(cli, command, path, work):
    """git-filter's peak resident MiB as it answers `command` for the file."""
    with open(path, "rb") as f:
        data = f.read()
    request = os.path.join(work, "filter-request")
    with open(request, "wb") as f:
        f.write(filter_request(command, os.path.basename(path), data))
    with open(request, "rb") as stdin:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", cli, "git-filter"], stdin=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    os.remove(request)
    return int(done.stderr.split()[-1]) / 1024


def filter_memory(cli, corpus, work):
    """Peak MiB of git-filter cleaning the decoded 64 MiB file and smudging
    the encoded one, with each file's MiB: [(what, peak, size)]."""
    rows = []
    for command, name in (("clean", "lang-64.xml.php"), ("smudge", "lang-64.enc.xml.php")):
        path = os.path.join(corpus, name)
        size = os.path.getsize(path) / (1 << 20)
        peak = peak_memory(cli, command, path, work)
        print(f"git-filter {command} of {name} ({size:.0f} MiB): peak {peak:.0f} MiB, "
              f"{peak / size:.2f}x its size")
        rows.append((f"{command} of {name}", peak, size))
    print()
    return rows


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
    corpus = os.path.join(args.build, "bench-corpus")
    try:
        process, none = run(cli, corpus, work, args.runs)
        checks = [("add + commit + checkout", process / none, 2.0)]
        medians = history_with_template(cli, corpus, work, args.runs)
        for step, target in (("checkout", 2.0), ("status", 2.0), ("show", 3.0),
                             ("show again", 3.0), ("log -p", 3.0)):
            checks.append((step, medians["process"][step] / medians["none"][step], target))
        for what, peak, size in filter_memory(cli, corpus, work):
            checks.append((f"memory, {what}", peak / size, 2.0))
        for what, ratio, target in checks:
            print(f"{what}: {ratio:.2f} <= {target:g}: {'met' if ratio <= target else 'NOT MET'}")
        return 0 if all(ratio <= target for _, ratio, target in checks) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

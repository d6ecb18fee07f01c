"""How the benchmarks time a program: wall seconds around the process, with
the peak resident memory and processor seconds from /usr/bin/time, and runs
of several contenders interleaved, so that a disk or a neighbour that turns
slow for a while slows all of them alike instead of one."""

import contextlib
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time
from dataclasses import dataclass

TIME = "/usr/bin/time"


@dataclass
class Run:
    seconds: float
    rss_mib: float | None = None
    cpu_seconds: float | None = None


class Failed(RuntimeError):
    pass


def _open(path, mode):
    return open(path, mode) if path else contextlib.nullcontext(subprocess.DEVNULL)


def timed(argv, stdin=None, stdout=None, env=None, timeout=None):
    """Runs argv under /usr/bin/time with stdin and stdout from and to the
    given paths; returns a Run, or None when it was stopped after `timeout`
    seconds. A failing program raises Failed: a run that did not do its work
    must not count as a fast one."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        command = [TIME, "-f", "%M %U %S", "-o", report.name] + list(argv)
        with _open(stdin, "rb") as source, _open(stdout, "wb") as sink:
            start = time.perf_counter()
            # A session of its own, so that a timeout ends the program with time(1).
            process = subprocess.Popen(command, stdin=source, stdout=sink, env=env,
                                       start_new_session=True)
            try:
                status = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                return None
            elapsed = time.perf_counter() - start
        if status != 0:
            raise Failed(f"{' '.join(map(str, argv))} exited with status {status}")
        rss_kib, user, system = report.read().split()[-3:]
    return Run(elapsed, int(rss_kib) / 1024, float(user) + float(system))


def spawned(argv, stdin, stdout):
    """The wall seconds of argv started with posix_spawn, its streams opened
    by the spawn itself: for programs so short that a fork of Python or a
    time(1) in between would weigh on what is measured."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise Failed(f"{' '.join(argv)} exited with status {os.waitstatus_to_exitcode(status)}")
    return elapsed


@dataclass
class Contender:
    """One side of a comparison: `prepare` runs outside the timing (a fresh
    copy of the files to rewrite), `run` returns a Run."""
    prepare: object
    run: object


def interleaved(contenders, runs):
    """Runs each contender `runs` times, one run of each in turn, the order
    reversed every other round so that none always runs right after a given
    other; returns the Runs of each by name."""
    names = list(contenders)
    results = {name: [] for name in names}
    for round_number in range(runs):
        for name in names if round_number % 2 == 0 else reversed(names):
            contender = contenders[name]
            if contender.prepare:
                contender.prepare()
            results[name].append(contender.run())
    return results


def median_seconds(runs):
    return statistics.median(run.seconds for run in runs)


def seconds(runs):
    return [round(run.seconds, 6) for run in runs]


def peak_mib(runs):
    return max(run.rss_mib for run in runs)


def settle():
    """Writes out what the preparation left dirty, so that its write-back is
    not paid by the run that follows."""
    os.sync()


def fresh_copy(source, target):
    """A copy of a file or folder made anew, settled on the disk."""
    remove(target)
    if os.path.isdir(source):
        shutil.copytree(source, target)
    else:
        shutil.copyfile(source, target)
    settle()


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)

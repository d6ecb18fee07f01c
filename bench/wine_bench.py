"""The Windows zorvane-cli.exe under Wine against the Linux zorvane-cli, both
rewriting the same file in place on the same disk, runs alternating.

Wine is run as the Windows tests run it (Makefile, test-windows): a private
prefix made by cmake/wine-prefix.sh under the build folder, WINEDEBUG=-all,
and one persistent wineserver (`wineserver -p`) for all runs, ended with
`wineserver -k`. Starting a Windows program under Wine costs far more than
starting it on Windows, so that start-up is measured alone (`--version`) and
subtracted from each Wine run before the ratio is taken; the row's note says
what it was and the ratio without subtracting it.
"""

import os
import shutil
import statistics
import subprocess
import time

import timing
from table import Row

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The optimized cross build first: the Linux side is a Release build too.
CANDIDATES = (("build-windows-release", "Release"), ("build-windows", "Debug -Og"))
COMPILER = "x86_64-w64-mingw32-g++-posix"


def build_exe():
    """Builds zorvane-cli.exe alone with the windows-release preset; returns
    why it could not, or None."""
    missing = [tool for tool in (COMPILER, "wine") if not shutil.which(tool)]
    if missing:
        return f"{' and '.join(missing)} not installed (make windows-build installs them)"
    print("Building the Windows zorvane-cli.exe (windows-release preset)", flush=True)
    for command in (["cmake", "--preset", "windows-release"],
                    ["cmake", "--build", "--preset", "windows-release", "--target", "zorvane-cli"]):
        if subprocess.run(command, cwd=ROOT, stdout=subprocess.DEVNULL).returncode != 0:
            return f"{' '.join(command)} failed"
    return None


def find_exe(build):
    """The zorvane-cli.exe to measure, the Release one before the Debug one of
    the tests, and its build type; when `build` is true, the Release one is
    built (or brought up to date) first. Returns (path, build type, None) or
    (None, None, why there is none)."""
    reason = build_exe() if build else None
    for folder, kind in CANDIDATES:
        exe = os.path.join(ROOT, folder, "bin", "zorvane-cli.exe")
        if os.path.exists(exe):
            return exe, kind, None
    return None, None, reason or ("no build-windows*/bin/zorvane-cli.exe: run with "
                                  "--build-windows (or make windows-build) to make one")


def windows_path(path):
    """The path Windows programs under Wine see for a Linux one (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """A private prefix and a wineserver kept running while in use."""

    def __init__(self, prefix):
        self.prefix = os.path.abspath(prefix)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")

    def __enter__(self):
        subprocess.run([os.path.join(ROOT, "cmake", "wine-prefix.sh"), self.prefix], check=True)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        return False

    def run(self, argv):
        """Wall seconds of a Windows program; its output is dropped, since
        Wine's own helper processes may inherit and hold its streams."""
        start = time.perf_counter()
        status = subprocess.run(["wine"] + argv, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
        if status != 0:
            raise timing.Failed(f"wine {' '.join(argv)} exited with status {status}")
        return timing.Run(elapsed)


def skipped_rows(sources, why):
    return [Row("Windows", f"{command} {label} in place (Wine)", "Linux build", None, None, 1.5,
                skipped=f"Windows under Wine: {why}")
            for command, _, label in sources]


def rows(cli, sources, work, args):
    """One row per (command, source path, size label) of `sources`."""
    exe, kind, why = find_exe(args.build_windows)
    if not exe:
        return skipped_rows(sources, why)
    result = []
    with Wine(os.path.join(args.build, "wine-prefix")) as wine:
        # The first start of a prefix sets up its services: not a start-up to count.
        wine.run([exe, "--version"])
        starts = [wine.run([exe, "--version"]).seconds for _ in range(args.wine_starts)]
        start_up = statistics.median(starts)
        print(f"Wine start-up ({exe} --version): median {start_up * 1000:.0f} ms "
              f"of {len(starts)}", flush=True)
        for command, source, label in sources:
            linux_copy = os.path.join(work, "linux.xml.php")
            wine_copy = os.path.join(work, "wine.xml.php")
            runs = timing.interleaved({
                "wine": timing.Contender(lambda: timing.fresh_copy(source, wine_copy),
                                         lambda: wine.run([exe, command, windows_path(wine_copy)])),
                "linux": timing.Contender(lambda: timing.fresh_copy(source, linux_copy),
                                          lambda: timing.timed([cli, command, linux_copy])),
            }, args.runs)
            timing.remove(linux_copy)
            timing.remove(wine_copy)
            raw = timing.median_seconds(runs["wine"])
            linux = timing.median_seconds(runs["linux"])
            result.append(Row(
                "Windows", f"{command} {label} in place (Wine)", "Linux build",
                max(raw - start_up, 1e-6), linux, 1.5, args.runs,
                ours_all=timing.seconds(runs["wine"]), theirs_all=timing.seconds(runs["linux"]),
                note=(f"{kind} zorvane-cli.exe; Wine's start-up ({start_up * 1000:.0f} ms, "
                      f"median of {len(starts)} runs of --version) subtracted from its "
                      f"{raw * 1000:.0f} ms; without subtracting it {raw / linux:.2f}x")))
    return result

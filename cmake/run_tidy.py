#!/usr/bin/env python3
"""Runs clang-tidy over the given source files with a build's compile commands:

    run_tidy.py BUILD JOBS HEADER_FILTER [--extra-arg=...] -- FILE...

The build compiles its sources in unity batches (Unity/unity_N_cxx.cxx, each
including several .cc files), and so does clang-tidy: a batch that holds a
given file is checked whole, its headers parsed once rather than once per
file, with HEADER_FILTER reporting what it finds in the batch's .cc files. A
file outside any batch is checked on its own. Every finding is an error (see
.clang-tidy); the exit status is 1 when any run fails.

The compile commands are read from BUILD/tidy/compile_commands.json, written
here without the tests' precompiled header, which is GCC's and which clang
cannot read (every test file includes what it uses itself).

A batch is checked with the configuration of its files' folder (the nearest
.clang-tidy), not that of the build folder where the batch lies.

Checked batches include .cc files by design, so clang-tidy's check for an
included source file is left out of those runs and done here instead, over
every given file.
"""
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

PCH_FLAGS = re.compile(r" -Winvalid-pch -include \S*cmake_pch\.hxx")
INCLUDED = re.compile(r'^#include "(.+)"$', re.MULTILINE)
SOURCE_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+\.(?:c|cc|cpp|cxx))[">]', re.MULTILINE)
GENERATED_COUNT = re.compile(r"^\d+ warnings? generated\.$")


def batches_of(entries):
    """Maps each source file to the unity batch (a compile command's file)
    that includes it, leaving out the batches of the tests."""
    batch = {}
    for entry in entries:
        source = entry["file"]
        if "/Unity/unity_" not in source:
            continue
        with open(source) as unity:
            included = INCLUDED.findall(unity.read())
        if any(path.endswith("_test.cc") for path in included):
            continue
        for path in included:
            batch.setdefault(os.path.realpath(path), source)
    return batch


def write_commands(build, entries):
    """BUILD/tidy/compile_commands.json: the build's own, without the
    precompiled header, and one entry per file of each batch as well."""
    commands = []
    for entry in entries:
        command = PCH_FLAGS.sub("", entry["command"])
        commands.append(dict(entry, command=command))
        source = entry["file"]
        if "/Unity/unity_" in source:
            with open(source) as unity:
                for path in INCLUDED.findall(unity.read()):
                    commands.append(dict(entry, file=path, command=command.replace(source, path)))
    os.makedirs(os.path.join(build, "tidy"), exist_ok=True)
    with open(os.path.join(build, "tidy", "compile_commands.json"), "w") as f:
        json.dump(commands, f, indent=1)


def effective_config(path, extra):
    """The clang-tidy configuration that applies to `path`."""
    return subprocess.run(["clang-tidy", "--dump-config"] + extra + [path], check=True,
                          capture_output=True, text=True).stdout


def included_sources(files):
    """Findings of the check left out of the batch runs: a source file
    including another source file."""
    findings = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            for match in SOURCE_INCLUDE.finditer(f.read()):
                findings.append(f"{path}: error: includes the source file {match.group(1)} "
                                "[bugprone-suspicious-include]")
    return findings


def main():
    build, jobs, header_filter = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rest = sys.argv[4:]
    split = rest.index("--")
    extra, files = rest[:split], rest[split + 1:]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    write_commands(build, entries)
    batch = batches_of(entries)

    database = os.path.join(build, "tidy")
    # A batch is checked with the configuration its files have (the nearest
    # .clang-tidy to each, merged with its parents), written out for it; a
    # batch whose files differ in configuration is checked file by file.
    configs = {}
    by_batch = {}
    for path in files:
        unity = batch.get(os.path.realpath(path))
        if unity:
            by_batch.setdefault(unity, []).append(path)
    runs = {path: [] for path in files if not batch.get(os.path.realpath(path))}
    for number, (unity, members) in enumerate(sorted(by_batch.items())):
        effective = {effective_config(path, extra) for path in members}
        if len(effective) != 1:
            runs.update({path: [] for path in members})
            continue
        config = os.path.join(database, f"batch-{number}.clang-tidy")
        with open(config, "w") as f:
            f.write(effective.pop())
        runs[unity] = [f"--config-file={config}", f"--header-filter={header_filter}",
                       "--checks=-bugprone-suspicious-include"]

    def tidy(item):
        target, arguments = item
        result = subprocess.run(["clang-tidy", "-p", database, "--quiet"] + arguments + extra +
                                [target], capture_output=True, text=True)
        lines = [line for line in (result.stdout + result.stderr).splitlines()
                 if not GENERATED_COUNT.match(line)]
        return result.returncode, lines

    failed = False
    with ThreadPoolExecutor(jobs) as pool:
        for status, lines in pool.map(tidy, sorted(runs.items())):
            if lines:
                print("\n".join(lines), flush=True)
            failed = failed or status != 0
    findings = included_sources(files)
    if findings:
        print("\n".join(findings))
        failed = True
    print(f"clang-tidy: {len(files)} files in {len(runs)} runs", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs clang-tidy over the given source files with a build's compile commands:

    run_tidy.py BUILD JOBS HEADER_FILTER [--extra-arg=...] -- FILE...

The build compiles its sources in unity batches, and so does clang-tidy. A
unity batch is a generated source that #includes the original sources and is
compiled instead of them, as CMake documents UNITY_BUILD; its entry in the
compile commands is found by what it includes, not by its file name, which
CMake leaves undocumented: the given files of each
unity batch are checked together, in a batch of their own with the unity
batch's command, their headers parsed once rather than once per file, with
HEADER_FILTER reporting what it finds in the batch's .cc files. A batch of
the given files only, not the build's whole one: the Windows files share
their batches with the common files, whose headers (CLI11's above all) would
otherwise be parsed and checked again. A file outside any batch is checked on
its own. Every finding is an error (see .clang-tidy); the exit status is 1
when any run fails.

The compile commands are read from BUILD/tidy/compile_commands.json, written
here without the tests' precompiled header, which is GCC's and which clang
cannot read (every test file includes what it uses itself), with an entry
for each batch.

A batch is checked with the configuration of its files' folder (the nearest
.clang-tidy), not that of the build folder where the batch lies; files of one
unity batch whose configurations differ go into batches of their own.

Checked batches include .cc files by design, so clang-tidy's check for an
included source file is left out of those runs and done here instead, over
every given file.
"""
import functools
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

PCH_FLAGS = re.compile(r" -Winvalid-pch -include \S*cmake_pch\.hxx")
INCLUDED = re.compile(r'^#include "(.+)"$', re.MULTILINE)
# Qt's meta-object code (moc_*.cpp) is included by design: CMake's AUTOMOC
# then compiles it in the including unit, not in a unit of its own.
SOURCE_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](?!moc_)([^">]+\.(?:c|cc|cpp|cxx))[">]',
                            re.MULTILINE)
GENERATED_COUNT = re.compile(r"^\d+ warnings? generated\.$")


def unity_batches(entries):
    """Maps each source file to the compile command of the unity batch that
    includes it, leaving out the batches of the tests. Only a unity batch
    includes a .cc file: the project's own sources never do (see
    included_sources)."""
    batch = {}
    for entry in entries:
        with open(entry["file"], encoding="utf-8") as source:
            included = [path for path in INCLUDED.findall(source.read()) if path.endswith(".cc")]
        if any(path.endswith("_test.cc") for path in included):
            continue
        for path in included:
            batch.setdefault(os.path.realpath(path), entry)
    return batch


def without_pch(entry, source=None):
    """`entry` without the precompiled header, for `source` when given."""
    command = PCH_FLAGS.sub("", entry["command"])
    if source is None:
        return dict(entry, command=command)
    return dict(entry, file=source, command=command.replace(entry["file"], source))


@functools.cache
def effective_config(folder, extra):
    """The clang-tidy configuration that applies to the files of `folder`
    (the nearest .clang-tidy, merged with its parents): asked for a name in
    it, of which only the place counts."""
    return subprocess.run(["clang-tidy", "--dump-config"] + list(extra) +
                          [os.path.join(folder, "any.cc")],
                          check=True, capture_output=True, text=True).stdout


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
    batch_of = unity_batches(entries)
    database = os.path.join(build, "tidy")
    os.makedirs(database, exist_ok=True)
    commands = [without_pch(entry) for entry in entries]

    # The given files by unity batch and configuration; each group is a batch
    # checked with that configuration, written out for it. A file outside any
    # batch is checked on its own.
    by_batch, runs = {}, {}
    for path in files:
        real = os.path.realpath(path)
        unity = batch_of.get(real)
        if unity:
            config = effective_config(os.path.dirname(real), tuple(extra))
            by_batch.setdefault((unity["file"], config), (unity, []))[1].append(path)
        else:
            runs[path] = []
    for number, ((_, effective), (unity, members)) in enumerate(sorted(by_batch.items())):
        config = os.path.join(database, f"batch-{number}.clang-tidy")
        with open(config, "w") as f:
            f.write(effective)
        source = os.path.join(database, f"batch-{number}.cxx")
        with open(source, "w") as f:
            f.writelines(f'#include "{os.path.realpath(path)}"\n' for path in members)
        commands.append(without_pch(unity, source))
        runs[source] = [f"--config-file={config}", f"--header-filter={header_filter}",
                        "--checks=-bugprone-suspicious-include"]
    with open(os.path.join(database, "compile_commands.json"), "w") as f:
        json.dump(commands, f, indent=1)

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

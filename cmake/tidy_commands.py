#!/usr/bin/env python3
"""Writes BUILD/tidy/compile_commands.json for clang-tidy from a build's own:

    tidy_commands.py BUILD

- an entry for each source file, where the build compiles several at once
  (the unity build's Unity/unity_N_cxx.cxx files include them): clang-tidy
  looks a file up by its own name;
- without the tests' precompiled header, which is GCC's and which clang
  cannot read (every test file includes what it uses itself).
"""
import json
import os
import re
import sys

PCH_FLAGS = re.compile(r" -Winvalid-pch -include \S*cmake_pch\.hxx")
INCLUDED = re.compile(r'^#include "(.+)"$', re.MULTILINE)


def expand(entry):
    source = entry["file"]
    command = PCH_FLAGS.sub("", entry["command"])
    if "/Unity/unity_" not in source:
        return [dict(entry, command=command)]
    with open(source) as unity:
        included = INCLUDED.findall(unity.read())
    return [dict(entry, file=path, command=command.replace(source, path)) for path in included]


def main():
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    expanded = [e for entry in entries for e in expand(entry)]
    os.makedirs(os.path.join(build, "tidy"), exist_ok=True)
    with open(os.path.join(build, "tidy", "compile_commands.json"), "w") as f:
        json.dump(expanded, f, indent=1)


if __name__ == "__main__":
    main()

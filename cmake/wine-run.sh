#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix; the cross
# build's CMAKE_CROSSCOMPILING_EMULATOR, so plain ctest runs the tests here.
# Usage: wine-run.sh PREFIX PROGRAM [ARG...]
set -uo pipefail
prefix=$1
shift
"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$prefix" || exit 125
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine skips non-ASCII names in folder listings without a UTF-8 locale.
export LC_ALL=C.UTF-8

# The program's output goes through files: Wine's own processes (services,
# the desktop window) started on the way inherit the program's standard
# streams and outlive it, and a pipe they hold open would keep whoever reads
# it (ctest, a test script) waiting for them.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
wine "$@" >"$out" 2>"$err"
status=$?
cat "$err" >&2
cat "$out"
exit $status

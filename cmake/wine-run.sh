#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix; the cross
# build's CMAKE_CROSSCOMPILING_EMULATOR, so plain ctest runs the tests here.
# Usage: wine-run.sh PREFIX PROGRAM [ARG...]
set -euo pipefail
prefix=$1
shift
"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine skips non-ASCII names in folder listings without a UTF-8 locale.
export LC_ALL=C.UTF-8
exec wine "$@"

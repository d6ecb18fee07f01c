#!/usr/bin/env bash
# Ctrl-C during a save on Windows: Wine turns SIGINT to a program on a
# terminal (here the one `script` makes) into a console Ctrl-C event. The
# first one is only recorded; the second ends the program with status 130
# and its temporary file removed, the original untouched.
# Usage: interrupt_windows.sh WINE_PREFIX PROBE_EXE
set -uo pipefail
"$(dirname "$0")/../cmake/wine-prefix.sh" "$1" || exit 1
export WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=C.UTF-8
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder" "$work/signs"
printf 'original' >"$work/folder/a.xml.php"

(cd "$work/folder" &&
  exec script -qec "exec wine $(printf '%q' "$probe") a.xml.php ../signs" /dev/null >/dev/null) &
script_pid=$!

wait_for() {
  for _ in $(seq 300); do
    [ -e "$work/signs/$1" ] && return 0
    sleep 0.1
  done
  echo "the probe never made $1" >&2
  return 1
}
# The probe's process: the Wine loader hands over to it below script's.
program() {
  local pid
  for pid in $(pgrep -P "$script_pid"); do
    grep -q interrupt_probe "/proc/$pid/cmdline" 2>/dev/null && echo "$pid" && return
  done
}

status=1
if wait_for ready; then
  kill -INT "$(program)"
  if wait_for caught-1; then
    names=$(ls -A "$work/folder")
    kill -INT "$(program)"
    wait "$script_pid"
    code=$?
    content=$(cat "$work/folder/a.xml.php")
    after=$(ls -A "$work/folder")
    status=0
    [ "$code" = 130 ] || { echo "exit status $code, not 130" >&2; status=1; }
    [ "$(wc -w <<<"$names")" = 2 ] || { echo "no temporary file while saving: $names" >&2; status=1; }
    [ "$after" = a.xml.php ] || { echo "left behind: $after" >&2; status=1; }
    [ "$content" = original ] || { echo "original changed: $content" >&2; status=1; }
  fi
fi
kill "$script_pid" 2>/dev/null
exit $status

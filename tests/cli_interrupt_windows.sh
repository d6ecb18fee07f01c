#!/usr/bin/env bash
# Ctrl-C during a run of zorvane-cli.exe over several files, under Wine: Wine
# turns SIGINT to a program on a terminal (here the one `script` makes) into
# a console Ctrl-C event. The run stops at the file in hand, leaves it and the
# later ones untouched with no temporary file, says on the console how many
# files were rewritten, and ends with status 130.
# Usage: cli_interrupt_windows.sh WINE_PREFIX ZORVANE_CLI_EXE
set -uo pipefail
"$(dirname "$0")/../cmake/wine-prefix.sh" "$1" || exit 1
export WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=C.UTF-8
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/f"
# Files large enough that the test build, optimized for debugging, takes
# about two seconds over the six.
python3 -c "
import sys
line = '<s><![CDATA[日本語 & <b>ü</b>]]></s>\n'.encode()
sys.stdout.buffer.write(line * (24 * 1024 * 1024 // len(line)))" >"$work/original"
for i in 1 2 3 4 5 6; do cp "$work/original" "$work/f/文書$i.xml.php"; done
bom=$'\xef\xbb\xbf'

# Two files in flight: with more, all six are prepared at once and put in
# place in a moment, and the run may end before the first one is seen.
(cd "$work" && exec script -qec "exec wine $(printf '%q' "$cli") encode -j 2 f" /dev/null >"$work/out") &
script_pid=$!

# Once the first file is rewritten the run is in its middle.
for _ in $(seq 600); do
  [ "$(head -c 3 "$work/f/文書1.xml.php")" = "$bom" ] && break
  sleep 0.05
done
program=
for pid in $(pgrep -P "$script_pid"); do
  grep -q zorvane-cli "/proc/$pid/cmdline" 2>/dev/null && program=$pid
done
if [ -z "$program" ]; then
  echo "zorvane-cli.exe was not running" >&2
  kill "$script_pid" 2>/dev/null
  exit 1
fi
kill -INT "$program"
wait "$script_pid"
code=$?

status=0
[ "$code" = 130 ] || { echo "exit status $code, not 130" >&2; status=1; }
# What the console shows, without its control sequences and line wraps.
said=$(sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$work/out" | tr -d '\r\n')
rewritten=$(grep -ao '選んだ 6 個のファイルのうち [0-9] 個を書き換えました' <<<"$said" | grep -o ' [0-9] ' | tail -1 | tr -d ' ')
if [ -z "$rewritten" ]; then
  echo "no message of how far it got: $said" >&2
  exit 1
fi
if [ "$rewritten" -lt 6 ]; then
  grep -q "f\\\\文書$((rewritten + 1)).xml.php は変更していません" <<<"$said" ||
    { echo "the untouched file is not named: $said" >&2; status=1; }
fi
for i in 1 2 3 4 5 6; do
  first=$(head -c 3 "$work/f/文書$i.xml.php")
  if [ "$i" -le "$rewritten" ]; then
    [ "$first" = "$bom" ] || { echo "文書$i.xml.php not rewritten" >&2; status=1; }
  else
    cmp -s "$work/original" "$work/f/文書$i.xml.php" || { echo "文書$i.xml.php changed" >&2; status=1; }
  fi
done
left=$(ls -A "$work/f" | wc -l)
[ "$left" = 6 ] || { echo "left behind: $(ls -A "$work/f")" >&2; status=1; }
[ "$status" = 0 ] && echo "stopped after $rewritten of 6 files"
exit $status

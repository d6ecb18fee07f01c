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
# The Ctrl-C comes once the first file is in place. Files this large, more
# in all than a run prepares at once, leave seconds of work after it in the
# test build, against the moment the event takes to arrive: a run that still
# rewrites all six did not honour the Ctrl-C, though it says it was
# interrupted.
python3 -c "
import sys
line = '<s><![CDATA[日本語 & <b>ü</b>]]></s>\n'.encode()
sys.stdout.buffer.write(line * (24 * 1024 * 1024 // len(line)))" >"$work/original"
bom=$'\xef\xbb\xbf'

# Runs zorvane-cli.exe with the options given over the six files, with
# Ctrl-C once the first is rewritten, and checks what it left and said.
interrupted_run() {
  local what=$1 status=0 program='' code said told rewritten first i
  shift
  rm -rf "$work/f" && mkdir "$work/f"
  for i in 1 2 3 4 5 6; do cp "$work/original" "$work/f/文書$i.xml.php"; done
  (cd "$work" && exec script -qec "exec wine $(printf '%q' "$cli") encode $* f" /dev/null >"$work/out") &
  local script_pid=$!
  # The program is found before the wait, so that the signal follows the
  # first file without a search between them.
  for _ in $(seq 1000); do
    for pid in $(pgrep -P "$script_pid"); do
      grep -q zorvane-cli "/proc/$pid/cmdline" 2>/dev/null && program=$pid
    done
    [ -n "$program" ] && break
    sleep 0.01
  done
  if [ -z "$program" ]; then
    echo "$what: zorvane-cli.exe was not running" >&2
    kill "$script_pid" 2>/dev/null
    wait "$script_pid"
    return 1
  fi
  for _ in $(seq 6000); do
    [ "$(head -c 3 "$work/f/文書1.xml.php")" = "$bom" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.01
  done
  kill -INT "$program" 2>/dev/null
  wait "$script_pid"
  code=$?

  [ "$code" = 130 ] || { echo "$what: exit status $code, not 130" >&2; status=1; }
  # What the console shows, without its control sequences and line wraps.
  said=$(sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$work/out" | tr -d '\r\n')
  # Its last words, without the progress line before them.
  told=$(grep -ao 'zorvane-cli: .*' <<<"$said")
  told=${told:-$said}
  rewritten=$(grep -ao '選んだ 6 個のファイルのうち [0-9] 個を書き換えました' <<<"$said" |
    grep -o ' [0-9] ' | tail -1 | tr -d ' ')
  if [ -z "$rewritten" ]; then
    echo "$what: no message of how far it got: $told" >&2
    return 1
  fi
  if [ "$rewritten" -lt 1 ]; then
    echo "$what: the first file was not rewritten before the Ctrl-C: $told" >&2
    status=1
  elif [ "$rewritten" -ge 6 ]; then
    echo "$what: every file rewritten: the Ctrl-C was not honoured: $told" >&2
    status=1
  else
    grep -q "f\\\\文書$((rewritten + 1)).xml.php は変更していません" <<<"$said" ||
      { echo "$what: the untouched file is not named: $told" >&2; status=1; }
  fi
  for i in 1 2 3 4 5 6; do
    first=$(head -c 3 "$work/f/文書$i.xml.php")
    if [ "$i" -le "$rewritten" ]; then
      [ "$first" = "$bom" ] || { echo "$what: 文書$i.xml.php not rewritten" >&2; status=1; }
    else
      cmp -s "$work/original" "$work/f/文書$i.xml.php" ||
        { echo "$what: 文書$i.xml.php changed" >&2; status=1; }
    fi
  done
  left=$(ls -A "$work/f" | wc -l)
  [ "$left" = 6 ] || { echo "$what: left behind: $(ls -A "$work/f")" >&2; status=1; }
  [ "$status" = 0 ] && echo "$what: stopped after $rewritten of 6 files"
  return $status
}

interrupted_run "encode"

#!/usr/bin/env bash
# zorvane-cli.exe under Wine raced by another program that opens the file
# for writing as soon as it may, appends a line a moment later and closes
# it: whenever it gets in, its line is never lost. Either the save refuses
# (exit 2) and the file is the original with the line, or the save is done
# (exit 0) after the edit (the line encoded with the rest, given a line end)
# or before it (the line follows the new content). No temporary file is
# left either way.
# Usage: cli_race_windows.sh WINE_PREFIX ZORVANE_CLI_EXE FILE_APPENDER_EXE
set -uo pipefail
"$(dirname "$0")/../cmake/wine-prefix.sh" "$1" || exit 1
export WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=C.UTF-8
cli=$2 appender=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c "
import sys
line = '<s><![CDATA[日本語 & <b>ü</b>]]></s>\n'.encode()
sys.stdout.buffer.write(line * (16 * 1024 * 1024 // len(line)))" >"$work/original"
cp "$work/original" "$work/encoded.xml.php"
(cd "$work" && wine "$cli" encode encoded.xml.php >/dev/null 2>&1) || { echo "cannot encode" >&2; exit 1; }
status=0 refused=0
RANDOM=27
for round in $(seq 12); do
  cp "$work/original" "$work/big.xml.php"
  text="<edit round=\"$round\"/>"
  (cd "$work" && exec wine "$cli" encode big.xml.php >/dev/null 2>&1) &
  saver=$!
  sleep "0.$((RANDOM % 9))"
  wine "$appender" "$work/big.xml.php" $((RANDOM % 600)) "$text" >/dev/null 2>&1 &
  appender_pid=$!
  wait "$saver"
  saved=$?
  wait "$appender_pid" || { echo "round $round: the other program could not append" >&2; status=1; }
  if [ "$saved" -eq 0 ]; then
    { cat "$work/encoded.xml.php"; printf '%s' "$text"; } >"$work/edit_after_save"
    { cat "$work/edit_after_save"; printf '\r\n'; } >"$work/edit_before_save"
  else
    { cat "$work/original"; printf '%s' "$text"; } >"$work/edit_after_save"
    cp "$work/edit_after_save" "$work/edit_before_save"
    refused=$((refused + 1))
  fi
  cmp -s "$work/edit_after_save" "$work/big.xml.php" || cmp -s "$work/edit_before_save" "$work/big.xml.php" || {
    echo "round $round (exit $saved): the file is neither the save's nor the other program's:" \
      "$(stat -c %s "$work/big.xml.php") bytes, ending $(tail -c 40 "$work/big.xml.php" | od -c | head -3)" >&2
    status=1
  }
  left=$(cd "$work" && ls -A | grep -v -x -e original -e encoded.xml.php -e big.xml.php -e edit_after_save -e edit_before_save)
  [ -z "$left" ] || { echo "round $round left: $left" >&2; status=1; }
done
echo "$refused of 12 saves refused"
[ "$status" -eq 0 ] && echo "all passed"
exit "$status"

#!/usr/bin/env bash
# zorvane-cli.exe ended hard under Wine (SIGKILL, SIGTERM: as Task Manager or
# a closed console past its grace time end a Windows program) while it
# writes its temporary file: the file keeps its old content, and a later
# save of another file in the folder leaves no temporary file behind, one
# the system did not delete with the process (Wine now and then keeps it)
# nor a stale one that an earlier run left for the same file.
# Usage: cli_kill_windows.sh WINE_PREFIX ZORVANE_CLI_EXE
set -uo pipefail
"$(dirname "$0")/../cmake/wine-prefix.sh" "$1" || exit 1
export WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=C.UTF-8
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c "
import sys
line = '<s><![CDATA[日本語 & <b>ü</b>]]></s>\n'.encode()
sys.stdout.buffer.write(line * (128 * 1024 * 1024 // len(line)))" >"$work/original"
status=0
for signal in KILL TERM; do
  cp "$work/original" "$work/killed.xml.php"
  (cd "$work" && exec wine "$cli" encode killed.xml.php >/dev/null 2>&1) &
  runner=$!
  # Once the temporary file exists, the run is writing it: a file read and
  # written piece by piece takes about a second more under Wine.
  for _ in $(seq 1200); do
    compgen -G "$work/.killed.xml.php.zorvane-*" >/dev/null && break
    sleep 0.02
  done
  # A name no other test uses: the Windows tests run side by side, and
  # another's run found here would be killed in this one's place.
  program=$(pgrep -f "zorvane-cli.exe encode killed.xml.php" | head -1)
  if [ -z "$program" ] || ! compgen -G "$work/.killed.xml.php.zorvane-*" >/dev/null; then
    echo "SIG$signal: the run was not caught writing" >&2
    status=1
    wait "$runner"
    continue
  fi
  kill "-$signal" "$program"
  wait "$runner"
  sleep 1
  printf 'left' >"$work/.killed.xml.php.zorvane-0123456789abcdef"
  printf '<s><![CDATA[ü]]></s>\n' >"$work/other.xml.php"
  (cd "$work" && wine "$cli" encode other.xml.php >/dev/null 2>&1) ||
    { echo "SIG$signal: the later save failed" >&2; status=1; }
  left=$(cd "$work" && ls -A | grep -v -x -e original -e killed.xml.php -e other.xml.php)
  [ -z "$left" ] || { echo "SIG$signal left: $left" >&2; status=1; }
  grep -qi '&#xfc;' "$work/other.xml.php" || { echo "SIG$signal: the later save did nothing" >&2; status=1; }
  cmp -s "$work/original" "$work/killed.xml.php" || { echo "SIG$signal: the file changed" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "all passed"
exit "$status"

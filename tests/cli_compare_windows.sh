#!/usr/bin/env bash
# The Windows zorvane-cli.exe (under Wine) against the Linux zorvane-cli on
# every real document: encode and decode, in file mode (a file named in
# Japanese, rewritten in place, then rewritten back through its absolute
# path) and as a filter, must give the same exit status and the same bytes.
# Usage: cli_compare_windows.sh LINUX_CLI DOCUMENT_FOLDER WINDOWS_RUNNER...
set -uo pipefail
linux_cli=$1
documents=$2
shift 2
windows_cli=("$@")

if [ ! -x "$linux_cli" ]; then
  echo "no Linux zorvane-cli at $linux_cli: build the debug preset first (make test-windows does)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
failures=0 compared=0

fail() {
  echo "DIFFERS: $*" >&2
  differs=1
}

# Runs one command on both sides; `name` is the file name for file mode or
# "-" for a filter over the document. With `absolute`, the file is named by
# its absolute path, which Wine reads as one starting with "/".
compare() {
  local doc=$1 name=$2 command=$3 absolute=${4:-} linux_status windows_status differs=0
  if [ "$name" = - ]; then
    "$linux_cli" "$command" - <"$doc" >"$work/linux.out" 2>"$work/linux.err"
    linux_status=$?
    "${windows_cli[@]}" "$command" - <"$doc" >"$work/windows.out" 2>"$work/windows.err"
    windows_status=$?
    cmp -s "$work/linux.out" "$work/windows.out" || fail "$command - <$(basename "$doc"): output"
  else
    local linux_path=$name windows_path=$name
    [ -n "$absolute" ] && linux_path=$work/linux/$name windows_path=$work/windows/$name
    (cd "$work/linux" && "$linux_cli" "$command" "$linux_path" >"$work/linux.out" 2>"$work/linux.err")
    linux_status=$?
    (cd "$work/windows" &&
      "${windows_cli[@]}" "$command" "$windows_path" >"$work/windows.out" 2>"$work/windows.err")
    windows_status=$?
    cmp -s "$work/linux/$name" "$work/windows/$name" || fail "$command $name: file"
    cmp -s "$work/linux.out" "$work/windows.out" || fail "$command $name: standard output"
  fi
  if [ "$linux_status" != "$windows_status" ]; then
    fail "$command $name: exit status $linux_status on Linux, $windows_status on Windows"
    sed 's/^/  linux: /' "$work/linux.err" >&2
    sed 's/^/  windows: /' "$work/windows.err" >&2
  fi
  compared=$((compared + 1))
  failures=$((failures + differs))
}

for doc in "$documents"/*.xml; do
  name="日本語 $(basename "$doc" .xml).xml.php"
  # Writable copies: a read-only file is refused on Windows, not by root on Linux.
  install -m 644 "$doc" "$work/linux/$name"
  install -m 644 "$doc" "$work/windows/$name"
  for command in encode decode; do
    compare "$doc" - "$command"
  done
  compare "$doc" "$name" encode
  compare "$doc" "$name" decode absolute
  rm -f "$work/linux/$name" "$work/windows/$name"
done

if [ "$compared" -eq 0 ]; then
  echo "no documents in $documents" >&2
  exit 1
fi
echo "$compared runs compared, $failures differ"
[ "$failures" -eq 0 ]

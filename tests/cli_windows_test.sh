#!/usr/bin/env bash
# zorvane-cli.exe under Wine with what only Windows has: names from the wide
# command line, "/" and "\" in paths, "/" that starts no option, UTF-8 output
# without added CRs and messages with one kind of separator.
# Usage: cli_windows_test.sh EMULATOR... ZORVANE_CLI_EXE
set -uo pipefail
cli=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

raw=$'<a><![CDATA[\xe3\x81\x82]]></a>\n'
encoded=$'\xef\xbb\xbf<a><![CDATA[&#x3042;]]></a>\r\n'

# expect_rewritten NAME PATH_ARGUMENT: the file NAME, given as PATH_ARGUMENT, is encoded.
expect_rewritten() {
  mkdir -p "$(dirname "$1")"
  printf '%s' "$raw" >"$1"
  "${cli[@]}" encode "$2" >out 2>err
  local status=$?
  [ "$status" -eq 0 ] || fail "encode $2: exit status $status: $(cat err)"
  [ "$(cat "$1"; echo .)" = "$encoded." ] || fail "encode $2: $1 not rewritten"
}

expect_rewritten 日本語.xml.php 日本語.xml.php
expect_rewritten 😀.xml.php 😀.xml.php
expect_rewritten sub/a.xml.php sub/a.xml.php
expect_rewritten sub/b.xml.php 'sub\b.xml.php'
expect_rewritten abs.xml.php "$work/abs.xml.php"
expect_rewritten abs2.xml.php "$(printf '%s' "$work/abs2.xml.php" | tr / '\\')"

# "/help" is a path like any other, not an option.
"${cli[@]}" /help >out 2>err
status=$?
[ "$status" -eq 2 ] || fail "/help: exit status $status"
grep -q 'コマンド "/help" はありません' err || fail "/help: $(cat err)"

# The list of --check: UTF-8 names, "\" only, LF line ends.
mkdir -p list
printf '%s' "$raw" >list/名前.xml.php
"${cli[@]}" encode --check list/ >out 2>err
status=$?
[ "$status" -eq 1 ] || fail "--check: exit status $status: $(cat err)"
[ "$(cat out; echo .)" = $'list\\名前.xml.php:1: encode で変わる行: <a><![CDATA[\xe3\x81\x82]]></a>\n.' ] ||
  fail "--check listed: $(od -c out)"

# Messages name paths with one kind of separator and end in LF alone.
"${cli[@]}" encode sub/missing.xml.php >out 2>err
status=$?
[ "$status" -eq 2 ] || fail "missing file: exit status $status"
grep -q 'sub\\missing.xml.php は開けません。' err || fail "missing file: $(cat err)"
grep -q / err && fail "missing file: a / in $(cat err)"
grep -q $'\r' err && fail "missing file: a CR in the message"

# A filter adds nothing to the bytes it writes.
printf '%s' "$raw" | "${cli[@]}" encode - >out 2>err
[ "$(cat out; echo .)" = "$encoded." ] || fail "encode -: $(od -c out | head -5)"

# The name rule ignores case in a walked folder, as Windows matches names.
mkdir -p case
for name in A.XML.PHP c.Xml.Php; do printf '%s' "$raw" >"case/$name"; done
"${cli[@]}" encode case >out 2>err || fail "encode case: $(cat err)"
for name in A.XML.PHP c.Xml.Php; do
  [ "$(cat "case/$name"; echo .)" = "$encoded." ] || fail "case/$name not rewritten"
done

# A save through a (Unix) link replaces its target; the link stays a link.
mkdir -p links
printf '%s' "$raw" >links/real.xml.php
ln -s real.xml.php links/link.xml.php
"${cli[@]}" encode links/link.xml.php >out 2>err || fail "encode through a link: $(cat err)"
[ -L links/link.xml.php ] || fail "the link was replaced by a file"
[ "$(cat links/real.xml.php; echo .)" = "$encoded." ] || fail "the link's target not rewritten"

# The walk does not descend a link to a folder: each file is rewritten once.
mkdir -p once/data
printf '%s' "$raw" >once/data/x.xml.php
ln -s data once/alias
"${cli[@]}" encode once >out 2>err || fail "encode once: $(cat err)"
[ "$(cat once/data/x.xml.php; echo .)" = "$encoded." ] || fail "once/data/x.xml.php: $(cat once/data/x.xml.php)"

# Folders past 260 characters, a path in the \\?\ form and a name Windows
# reserves for a device are files like any other.
long=deep/$(printf 'f%.0s' {1..120})/$(printf 'g%.0s' {1..120})/$(printf 'h%.0s' {1..120})
mkdir -p "$long"
printf '%s' "$raw" >"$long/x.xml.php"
printf '%s' "$raw" >deep/CON.xml.php
"${cli[@]}" encode deep >out 2>err || fail "encode deep: $(cat err)"
[ "$(cat "$long/x.xml.php"; echo .)" = "$encoded." ] || fail "a file past 260 characters not rewritten"
[ "$(cat deep/CON.xml.php; echo .)" = "$encoded." ] || fail "CON.xml.php not rewritten"
printf '%s' "$raw" >verbatim.xml.php
verbatim='\\?\Z:'$(printf '%s' "$work/verbatim.xml.php" | tr / '\\')
"${cli[@]}" encode "$verbatim" >out 2>err || fail "encode $verbatim: $(cat err)"
[ "$(cat verbatim.xml.php; echo .)" = "$encoded." ] || fail "$verbatim not rewritten"
"${cli[@]}" encode '\\?\Z:\no\such\folder\v.xml.php' >out 2>err
grep -q 'ファイル \\\\?\\Z:\\no\\such\\folder\\v.xml.php は開けません' err || fail "a \\\\?\\ path in a message: $(cat err)"

# A temporary file left by a run ended hard goes with the next save of its file.
printf '%s' "$raw" >stale.xml.php
printf 'partial' >.stale.xml.php.zorvane-0123456789abcdef
"${cli[@]}" encode stale.xml.php >out 2>err || fail "encode stale.xml.php: $(cat err)"
[ -e .stale.xml.php.zorvane-0123456789abcdef ] && fail "a stale temporary file stays"

[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# The Debian package: lintian reports no error or warning; its contents are
# the programs, the desktop entry, the icons, the manual pages and the
# copyright and changelog, and what file managers read: the MIME type of
# *.xml.php files, Dolphin's service menu, Nemo's actions and the
# FileManager-Actions files; unpacked into a temporary root, its programs run,
# its manual pages render without warnings, its desktop entry is valid, and
# the MIME database made there gives *.xml.php files Zorvane's type.
# Usage: test-deb.sh DIST
set -euo pipefail
# A step that fails outside a check ends the script: it says which.
trap 'echo "${BASH_SOURCE[0]##*/}: line $LINENO failed: $BASH_COMMAND" >&2' ERR
dist=$(realpath "$1")
debs=("$dist"/zorvane_*_amd64.deb)
deb=${debs[-1]}
version=$(dpkg-deb -f "$deb" Version)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" >/dev/null 2>&1; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

echo "== $deb"
lintian_tags=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -n "$lintian_tags" ] && echo "$lintian_tags"
check "lintian: no error" bash -c "! grep -q '^E:' <<<'$lintian_tags'"
check "lintian: no warning" bash -c "! grep -q '^W:' <<<'$lintian_tags'"

for field in Package Version Architecture Maintainer Section Priority Depends Description; do
  check "control field $field" test -n "$(dpkg-deb -f "$deb" "$field")"
done
check "Depends found by dpkg-shlibdeps (libc6, Qt widgets)" \
  bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libc6 (' && dpkg-deb -f '$deb' Depends | grep -q 'libqt6widgets6'"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for file in /usr/bin/zorvane /usr/bin/zorvane-cli /usr/share/applications/zorvane.desktop \
            /usr/share/icons/hicolor/16x16/apps/zorvane.png \
            /usr/share/icons/hicolor/48x48/apps/zorvane.png \
            /usr/share/icons/hicolor/256x256/apps/zorvane.png \
            /usr/share/icons/hicolor/scalable/apps/zorvane.svg \
            /usr/share/man/man1/zorvane.1.gz /usr/share/man/man1/zorvane-cli.1.gz \
            /usr/share/doc/zorvane/copyright /usr/share/doc/zorvane/changelog.gz \
            /usr/share/mime/packages/zorvane.xml /usr/share/kio/servicemenus/zorvane.desktop \
            /usr/share/nemo/actions/zorvane-{encode,decode}.nemo_action \
            /usr/share/file-manager/actions/zorvane-{encode,decode}.desktop; do
  check "holds $file" grep -qx "$file" <<<"$contents"
done
check "nothing outside /usr" bash -c "! grep -v '^/usr' <<<'$contents' | grep -qv '^/$'"
check "files owned by root" bash -c "! dpkg-deb -c '$deb' | awk '{print \$2}' | grep -qv '^root/root$'"

dpkg-deb -x "$deb" "$root"
check "zorvane-cli --version says $version" \
  bash -c "[ \"\$('$root/usr/bin/zorvane-cli' --version)\" = '$version' ]"
check "programs stripped" bash -c "file '$root/usr/bin/zorvane' '$root/usr/bin/zorvane-cli' | grep -c ', stripped' | grep -qx 2"
check "zorvane --help answers with its usage" bash -c \
  "QT_QPA_PLATFORM=offscreen ZORVANE_TEST_BOX_LOG='$root/boxes' '$root/usr/bin/zorvane' --help && grep -q -- '--decode FILE' '$root/boxes'"
share=$root/usr/share
check "desktop entry valid" desktop-file-validate "$share/applications/zorvane.desktop"

# The MIME database of a system with only the package's type and
# shared-mime-info's own (where *.php is application/x-php), as
# update-mime-database makes it when the package is installed; xdg-mime reads
# it through XDG_DATA_DIRS.
type=application/x-zorvane-xml-php
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/"
update-mime-database "$share/mime" >/dev/null 2>&1
mkdir "$root/files"
printf '\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\r\n<r><![CDATA[a]]></r>\r\n' >"$root/files/ja.xml.php"
printf '<?xml version="1.0"?><r/>' >"$root/files/EN.XML.PHP"
printf '<?php echo 1;\n' >"$root/files/page.php"
printf '<?xml version="1.0"?><r/>' >"$root/files/plain.xml"
while read -r name expected; do
  seen=$(env -u XDG_CURRENT_DESKTOP XDG_DATA_DIRS="$share" XDG_DATA_HOME="$root/no-home" \
           xdg-mime query filetype "$root/files/$name" 2>&1 || true)
  check "xdg-mime: $name is $expected (seen: $seen)" test "$seen" = "$expected"
done <<CASES
ja.xml.php $type
EN.XML.PHP $type
page.php application/x-php
plain.xml application/xml
CASES
# Every menu names that type and runs one command for the whole selection.
check "desktop entry opens $type" grep -qx "MimeType=$type;" "$share/applications/zorvane.desktop"
check "Dolphin's service menu is for $type" grep -qx "MimeType=$type;" "$share/kio/servicemenus/zorvane.desktop"
for verb in encode decode; do
  for file in kio/servicemenus/zorvane.desktop nemo/actions/zorvane-$verb.nemo_action \
              file-manager/actions/zorvane-$verb.desktop; do
    check "$file runs zorvane --$verb %F" grep -qx "Exec=zorvane --$verb %F" "$share/$file"
  done
  check "Nemo's $verb action is for $type" grep -qx "Mimetypes=$type;" "$share/nemo/actions/zorvane-$verb.nemo_action"
  check "the FileManager-Actions $verb is for $type" \
    grep -qx "MimeTypes=$type;" "$share/file-manager/actions/zorvane-$verb.desktop"
done
check "copyright in Debian's machine-readable form" \
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/zorvane/copyright"
for page in zorvane zorvane-cli; do
  file=$root/usr/share/man/man1/$page.1.gz
  check "$page(1) gzipped with no name or time stamp" \
    bash -c "[ \"\$(od -An -tx1 -j3 -N5 '$file' | tr -d ' ')\" = 0000000000 ]"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null || echo "man failed")
  [ -n "$warnings" ] && echo "$warnings"
  check "$page(1) renders without warnings" test -z "$warnings"
  check "$page(1) names the version" bash -c "MANWIDTH=80 man -l '$file' 2>/dev/null | grep -q 'Zorvane $version'"
done

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"

#!/usr/bin/env bash
# The Debian package: lintian reports no error or warning; its contents are
# the programs, the desktop entry, the icons, the manual pages and the
# copyright and changelog, and what file managers read: the MIME type of
# *.xml.php files, Dolphin's service menu, Nemo's actions and the
# FileManager-Actions files; unpacked into a temporary root, its programs run,
# its manual pages render without warnings, its desktop entry is valid; with
# the databases made there, GIO and xdg-mime give every *.xml.php file
# Zorvane's type, PHP guard or not, and opening one starts a text editor.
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

# A system with only the package's entries, shared-mime-info's types (where
# *.php is application/x-php) and an ordinary text editor, in folders of
# their own, as update-mime-database and update-desktop-database make their
# databases; GIO and xdg-mime read them through the XDG folders, xdg-mime as
# outside GNOME, KDE and the like (File::MimeInfo). With its type in a
# database apart from application/x-php's, as in /usr/local or a user's
# folder, GIO is not sure of a *.xml.php file by its name and reads its
# first bytes. The programs are stand-ins that say they were started.
type=application/x-zorvane-xml-php
mkdir -p "$root/system/mime/packages" "$root/editor/applications" "$root/stand-ins" "$root/files"
cp /usr/share/mime/packages/freedesktop.org.xml "$root/system/mime/packages/"
update-mime-database "$share/mime" >/dev/null 2>&1
update-mime-database "$root/system/mime" >/dev/null 2>&1
for program in editor zorvane; do
  printf '#!/bin/sh\necho %s "$@" >>"%s/started"\n' "$program" "$root" >"$root/stand-ins/$program"
  chmod +x "$root/stand-ins/$program"
done
printf '[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %%F\nMimeType=text/plain;application/xml;application/x-php;\n' \
  >"$root/editor/applications/editor.desktop"
update-desktop-database "$share/applications" "$root/editor/applications"
desktop() {  # COMMAND...: run in that system
  env -u XDG_CURRENT_DESKTOP LC_ALL=C.UTF-8 PATH="$root/stand-ins:$PATH" \
    XDG_DATA_DIRS="$share:$root/editor:$root/system" XDG_DATA_HOME="$root/no-home" \
    XDG_CONFIG_HOME="$root/no-config" XDG_CONFIG_DIRS="$root/no-config" "$@"
}
# Every *.xml.php file is of the type, for GIO and xdg-mime alike, with or
# without a PHP guard before its XML, and so is a guarded one read by its
# bytes alone, as PCManFM reads it (libfm's type of a guarded file was
# application/x-php); PHP pages, even one that writes XML, stay PHP.
while IFS='|' read -r name expected content; do
  printf '%b' "$content" >"$root/files/$name"
  seen=$(desktop gio info -a standard::content-type "$root/files/$name" 2>&1 | sed -n 's/^ *standard::content-type: //p')
  check "GIO: $name is $expected (seen: $seen)" test "$seen" = "$expected"
  seen=$(desktop xdg-mime query filetype "$root/files/$name" 2>&1 || true)
  check "xdg-mime: $name is $expected (seen: $seen)" test "$seen" = "$expected"
done <<CASES
ja.xml.php|$type|\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\r\n<r><![CDATA[a]]></r>\r\n
EN.XML.PHP|$type|<?xml version="1.0"?><r/>
guarded.xml.php|$type|<?php exit; ?>\n<?xml version="1.0" encoding="UTF-8"?>\n<r><![CDATA[a]]></r>\n
guarded-bom.xml.php|$type|\xef\xbb\xbf<?php die(); ?>\r\n<?xml version="1.0"?>\r\n<r/>\r\n
guarded-bytes|$type|<?php exit; ?>\n<?xml version="1.0"?>\n<r/>\n
page.php|application/x-php|<?php echo 1;\n
feed.php|application/x-php|<?php header("Content-Type: text/xml"); echo '<?xml version="1.0"?><r/>';\n
plain.xml|application/xml|<?xml version="1.0"?><r/>
CASES
# Opening such a file (a double-click) starts the editor, not Zorvane: the
# desktop entry names no type, so the default comes from the type's parents.
check "desktop entry names no MIME type" bash -c "! grep -q '^MimeType=' '$share/applications/zorvane.desktop'"
default=$(desktop gio mime "$type" 2>&1 | sed -n 1p)
check "GIO: the default for $type is the editor (seen: $default)" grep -q ': editor\.desktop$' <<<"$default"
default=$(desktop xdg-mime query default "$type" 2>&1 || true)
check "xdg-mime: the default for $type is not Zorvane (seen: $default)" test "$default" != zorvane.desktop
for name in ja.xml.php guarded.xml.php; do
  rm -f "$root/started"
  desktop gio open "$root/files/$name" >/dev/null 2>&1 || true
  for _ in $(seq 50); do [ -s "$root/started" ] && break; sleep 0.1; done
  check "opening $name starts the editor (seen: $(cat "$root/started" 2>/dev/null))" \
    grep -qx "editor $root/files/$name" "$root/started"
done
# Every menu runs one command for the whole selection; Dolphin's is for the
# type, Nemo's and the FileManager-Actions entries for the name, whatever the
# type (an empty file is text/plain to GIO).
check "Dolphin's service menu is for $type" grep -qx "MimeType=$type;" "$share/kio/servicemenus/zorvane.desktop"
for_the_name() {  # FILE: a FileManager-Actions profile keyed on the name only
  grep -qx 'Basenames=\*.xml.php;' "$1" && grep -qx 'Matchcase=false' "$1" && ! grep -q '^MimeTypes=application/' "$1"
}
for verb in encode decode; do
  for file in kio/servicemenus/zorvane.desktop nemo/actions/zorvane-$verb.nemo_action \
              file-manager/actions/zorvane-$verb.desktop; do
    check "$file runs zorvane --$verb %F" grep -qx "Exec=zorvane --$verb %F" "$share/$file"
  done
  check "Nemo's $verb action is for *.xml.php in any case" \
    grep -qx "Extensions=.xml.php;" "$share/nemo/actions/zorvane-$verb.nemo_action"
  check "the FileManager-Actions $verb is for *.xml.php in any case" \
    for_the_name "$share/file-manager/actions/zorvane-$verb.desktop"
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

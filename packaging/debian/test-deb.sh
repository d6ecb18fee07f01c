#!/usr/bin/env bash
# The Debian package: lintian reports no error or warning; its contents are
# the programs, the desktop entry, the icons, the manual pages and the
# copyright and changelog; unpacked into a temporary root, its programs run
# and its manual pages render without warnings.
# Usage: test-deb.sh DIST
set -euo pipefail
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
            /usr/share/doc/zorvane/copyright /usr/share/doc/zorvane/changelog.gz; do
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
check "desktop entry valid" bash -c "! command -v desktop-file-validate || desktop-file-validate '$root/usr/share/applications/zorvane.desktop'"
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

#!/usr/bin/env bash
# Creates a private Wine prefix for the Windows tests, once. The first prefix
# of a folder is made as a template beside it (wine-template): a new prefix,
# then Wine's font fallback for Japanese so that windows show it (a fresh
# prefix draws empty boxes for kana and kanji). Every prefix of that folder
# is then a copy of the template: a second of disk copying instead of Wine's
# first boot, which takes 10 s of processor time each.
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=${LC_ALL:-C.UTF-8}
[ -f "$prefix/.zorvane-ready" ] && exit 0

# One creator at a time: ctest may start several programs at once.
mkdir -p "$(dirname "$prefix")"
lock() {
  exec {lock_fd}>"$1.lock"
  flock "$lock_fd"
}

# The template's lock is held until the copy is made, so that no copy sees
# a template half made.
template=$(dirname "$prefix")/wine-template
lock "$template"
if [ ! -f "$template/.zorvane-ready" ]; then
  rm -rf "$template"
  export WINEPREFIX=$template
  wineboot -i >/dev/null 2>&1
  wineserver -w

  # Noto Sans CJK (fonts-noto-cjk) behind the fonts windows ask for, and in
  # place of the Japanese Windows fonts.
  cjk_file=NotoSansCJK-Regular.ttc
  cjk_face="Noto Sans CJK JP"
  link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  subst='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "Microsoft Sans Serif" \
              "Arial" "Lucida Sans Unicode"; do
    wine reg add "$link" /v "$face" /t REG_MULTI_SZ /d "$cjk_file,$cjk_face" /f >/dev/null 2>&1
  done
  for face in "MS UI Gothic" "MS Gothic" "MS PGothic" "Meiryo" "Meiryo UI" "Yu Gothic" \
              "Yu Gothic UI"; do
    wine reg add "$subst" /v "$face" /t REG_SZ /d "$cjk_face" /f >/dev/null 2>&1
  done
  # The server writes the registry out when it ends; the copies need it on disk.
  wineserver -w
  touch "$template/.zorvane-ready"
fi

lock "$prefix"
[ -f "$prefix/.zorvane-ready" ] && exit 0
# Under a passing name, so that a copy cut short is never taken for a prefix.
rm -rf "$prefix" "$prefix.partial"
cp -a "$template" "$prefix.partial"
mv "$prefix.partial" "$prefix"

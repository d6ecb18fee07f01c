#!/usr/bin/env bash
# Creates the private Wine prefix the Windows tests run in, once: a new
# prefix, then Wine's font fallback for Japanese so that windows show it
# (a fresh prefix draws empty boxes for kana and kanji).
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=${LC_ALL:-C.UTF-8}
[ -f "$prefix/.zorvane-ready" ] && exit 0

mkdir -p "$(dirname "$prefix")"
# One creator at a time: ctest may start several programs at once.
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.zorvane-ready" ] && exit 0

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
wineserver -w
touch "$prefix/.zorvane-ready"

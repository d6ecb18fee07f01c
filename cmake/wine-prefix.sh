#!/usr/bin/env bash
# Creates a private Wine prefix for the Windows tests, once. The first prefix
# of a folder is made as a template beside it (wine-template): a new prefix,
# then Wine's font fallback for Japanese so that windows show it (a fresh
# prefix draws empty boxes for kana and kanji), and windows that no window
# manager manages. Every prefix of that folder is then a copy of the
# template: a second of disk copying instead of Wine's first boot, which
# takes 10 s of processor time each.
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
  # place of the Japanese Windows fonts; unmanaged windows. One import, since
  # each `wine reg` is a Windows process of its own, half a second of
  # processor time.
  python3 - "$template/drive_c/settings.reg" <<'PY'
import sys
cjk_file, cjk_face = "NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"
nt = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion"
# A list of strings (REG_MULTI_SZ) is given by its UTF-16 bytes.
link = ",".join(f"{b:02x}" for b in f"{cjk_file},{cjk_face}\0\0".encode("utf-16-le"))
lines = ["Windows Registry Editor Version 5.00", "", rf"[{nt}\FontLink\SystemLink]"]
for face in ["Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Segoe UI", "Microsoft Sans Serif",
             "Arial", "Lucida Sans Unicode"]:
    lines.append(f'"{face}"=hex(7):{link}')
lines += ["", rf"[{nt}\FontSubstitutes]"]
for face in ["MS UI Gothic", "MS Gothic", "MS PGothic", "Meiryo", "Meiryo UI", "Yu Gothic",
             "Yu Gothic UI"]:
    lines.append(f'"{face}"="{cjk_face}"')
# Windows that no window manager manages: the tests' X display has none, and
# Wine would wait two seconds for one each time it hides a managed window.
lines += ["", r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Managed"="N"']
with open(sys.argv[1], "w", encoding="utf-16", newline="\r\n") as f:
    f.write("\n".join(lines) + "\n")
PY
  wine reg import 'C:\settings.reg' >/dev/null 2>&1
  rm "$template/drive_c/settings.reg"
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

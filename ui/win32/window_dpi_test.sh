#!/usr/bin/env bash
# Runs the window's size tests at 100 %, 150 % and 200 % screen scaling. The
# scaling is a setting of the whole Wine prefix, read as each program starts,
# so this uses a prefix of its own (beside the shared one), where changing it
# disturbs no other test.
# Usage: window_dpi_test.sh PREFIX window_tests.exe
set -uo pipefail
prefix=$1
program=$2
here=$(dirname "${BASH_SOURCE[0]}")
"$here/../../cmake/wine-prefix.sh" "$prefix" || exit 125
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null' EXIT
wineserver -p

status=0
for dpi in 96 144 192; do
  # Both keys in one import: each `wine reg` is a Windows process of its own.
  printf 'REGEDIT4\r\n\r\n[%s]\r\n"LogPixels"=dword:%08x\r\n\r\n[%s]\r\n"LogPixels"=dword:%08x\r\n' \
    'HKEY_CURRENT_CONFIG\Software\Fonts' "$dpi" 'HKEY_CURRENT_USER\Control Panel\Desktop' "$dpi" \
    >"$prefix/drive_c/dpi.reg"
  wine reg import 'C:\dpi.reg' >/dev/null 2>&1 || exit 1
  rm -f "$prefix/drive_c/dpi.reg"
  echo "== LogPixels $dpi"
  ZORVANE_EXPECT_DPI=$dpi "$here/../../cmake/wine-run.sh" "$prefix" "$program" \
    --gtest_filter='WindowTest.SizePlaceAndLookAfterTheFirstShow:WindowTest.ProgressWindowScalesWithTheScreen:WindowTest.WaitingTitleFitsTheTitleBar' ||
    status=1
done
exit $status

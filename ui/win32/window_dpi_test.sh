#!/usr/bin/env bash
# Runs the window's size tests at 100 %, 150 % and 200 % screen scaling. The
# scaling is a setting of the whole Wine prefix, read when its server starts,
# so this uses a prefix of its own (beside the shared one), where changing it
# and restarting the server disturbs no other test.
# Usage: window_dpi_test.sh PREFIX window_tests.exe
set -uo pipefail
prefix=$1
program=$2
here=$(dirname "${BASH_SOURCE[0]}")
"$here/../../cmake/wine-prefix.sh" "$prefix" || exit 125
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null' EXIT

status=0
for dpi in 96 144 192; do
  wineserver -k 2>/dev/null
  wineserver -w
  for key in 'HKEY_CURRENT_CONFIG\Software\Fonts' 'HKEY_CURRENT_USER\Control Panel\Desktop'; do
    wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || exit 1
  done
  # The setting is read when the server starts.
  wineserver -k
  wineserver -w
  echo "== LogPixels $dpi"
  ZORVANE_EXPECT_DPI=$dpi "$here/../../cmake/wine-run.sh" "$prefix" "$program" \
    --gtest_filter='WindowTest.SizePlaceAndLookAfterTheFirstShow:WindowTest.ProgressWindowScalesWithTheScreen' ||
    status=1
done
exit $status

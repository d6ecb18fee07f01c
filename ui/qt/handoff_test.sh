#!/usr/bin/env bash
# Processes started for one verb at once, as a file manager starts one per
# selected file, hand their files to the first: every file rewritten, one
# "Done." box; encode and decode at the same moment stay two runs. Started a
# second apart, while the first run's box is shown (held open 8 s, as a
# person reads it), they still join it: the box gives way ("withdrawn") and
# one box is left to answer.
# Usage: handoff_test.sh ZORVANE
set -euo pipefail
zorvane=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export QT_QPA_PLATFORM=offscreen ZORVANE_TEST_BOX_LOG=$dir/boxes.log XDG_RUNTIME_DIR=$dir/run
mkdir -m 700 "$dir/run"
for i in 1 2 3 4 5; do printf '<r><![CDATA[&#x3042;%d]]></r>\n' "$i" >"$dir/d$i.xml.php"; done
for i in 1 2; do printf '<r><![CDATA[い%d]]></r>\n' "$i" >"$dir/e$i.xml.php"; done
pids=()
for f in d3 d1 e1 d5 d2 e2 d4; do
  verb=--decode; [[ $f == e* ]] && verb=--encode
  "$zorvane" "$verb" "$dir/$f.xml.php" 2>/dev/null & pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
fail() { echo "FAIL: $*"; cat "$dir/boxes.log"; exit 1; }
[ "$status" = 0 ] || fail "a process exited with $status"
[ "$(grep -c 'Done\.' "$dir/boxes.log")" = 2 ] || fail "not one Done. box per verb"
[ "$(wc -l <"$dir/boxes.log")" = 2 ] || fail "other boxes"
for i in 1 2 3 4 5; do
  grep -q "あ$i" "$dir/d$i.xml.php" || fail "d$i not decoded"
done
for i in 1 2; do grep -q "&#x3044;$i" "$dir/e$i.xml.php" || fail "e$i not encoded"; done

for i in 1 2 3; do printf '<r><![CDATA[う%d]]></r>\n' "$i" >"$dir/a$i.xml.php"; done
: >"$dir/boxes.log"
pids=()
for i in 1 2 3; do
  ZORVANE_TEST_BOX_HOLD_MS=8000 "$zorvane" --encode "$dir/a$i.xml.php" 2>/dev/null & pids+=($!)
  [ $i = 3 ] || sleep 1
done
for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
[ "$status" = 0 ] || fail "a process started apart exited with $status"
[ "$(grep -v $'\twithdrawn$' "$dir/boxes.log")" = $'DoneBox\tDone.' ] || fail "not one box to answer"
for i in 1 2 3; do grep -q "&#x3046;$i" "$dir/a$i.xml.php" || fail "a$i not encoded"; done
echo "ok: 7 processes, 2 runs; 3 processes a second apart, 1 run"

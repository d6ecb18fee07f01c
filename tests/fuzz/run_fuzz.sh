#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, starting from its seed corpus here,
# FUZZ_JOBS targets at a time (the number of processors by default).
# Inputs found on the way are kept in BUILD_DIR/corpus/<target> for later runs;
# a failing input is saved as BUILD_DIR/artifacts/<target>-crash-*.
# Usage: run_fuzz.sh BUILD_DIR SECONDS_PER_TARGET TARGET...
set -uo pipefail
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$build/artifacts"

# Prints one line for the target, and its log's end when it fails.
fuzz() {
  local target=$1 dict log runs
  case $target in
    load | rewrite | scan) dict=$here/rewrite.dict ;;
    *) dict=$here/codec.dict ;;
  esac
  mkdir -p "$build/corpus/$target"
  log=$build/fuzz_$target.log
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
    -rss_limit_mb=2048 -dict="$dict" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$here/corpus/$target" >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    echo "fuzz_$target: $runs executions in ${seconds} s"
  else
    echo "fuzz_$target: FAILED; log in $log"
    tail -n 40 "$log"
    return 1
  fi
}

status=0
running=0
for target in "$@"; do
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status

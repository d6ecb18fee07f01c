#!/usr/bin/env bash
# Refuses the waits that can hang a Windows build: MinGW-w64's libstdc++ 12
# has no futex-like wait, so std::atomic<T>::wait and what is built on it
# (the semaphores, std::latch, std::barrier) load the value, then take the
# waiters' lock and sleep, while a notifier wakes the sleepers without taking
# that lock: a wake-up given between the two is lost and the thread sleeps
# forever. std::stop_callback waits on such a semaphore when it is removed
# while another thread runs it, and every std::condition_variable_any wait
# with a stop token registers one, so a jthread's request_stop can leave the
# thread it stops asleep and its join waiting for ever (seen under Wine: two
# runs in 400 of a test of an earlier, threaded rewrite). Code built for
# Windows uses std::condition_variable with a predicate, and stop tokens it
# polls.
# Exit status: 0 none found, 1 some found (listed), 2 the sources could not
# be searched.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2
pattern='std::(stop_callback|condition_variable_any|counting_semaphore|binary_semaphore|latch|barrier)\b|#include <(semaphore|latch|barrier)>|\batomic_(wait|notify_one|notify_all)\b'
git grep -nE "$pattern" -- '*.cc' '*.h'
case $? in
  0) echo "check_windows_waits: these waits can lose a wake-up with MinGW-w64's C++ library;" \
       "use std::condition_variable with a predicate (see cmake/check_windows_waits.sh)" >&2
     exit 1 ;;
  1) exit 0 ;;
  *) echo "check_windows_waits: could not search the sources" >&2; exit 2 ;;
esac

#!/bin/sh
# Runs each suite program of a build tree (default build/default) once more as one whole
# program, in a shuffled order, on a pseudo-terminal as a person's test run would have it
# (util-linux script): an order dependence between tests, a test that ends the process early or
# one that waits for the terminal fails here, where ctest's one process per test hides it. A
# suite passes when it exits 0 with its summary; its output is in TREE/SUITE-whole.log, and the
# shuffle's seed in it reruns the same order (--gtest_random_seed).
set -e
tree=${1:-build/default}
status=0
for suite in door game; do
  log="$tree/$suite-whole.log"
  start=$(date +%s)
  code=0
  # The terminal is script's; its own input is not the caller's terminal, which stays as it is.
  script -qefc "$tree/tests/${suite}_tests --gtest_shuffle --gtest_color=no" "$log" </dev/null >/dev/null || code=$?
  took=$(($(date +%s) - start))
  if [ "$code" -eq 0 ] && grep -q '^\[  PASSED  \]' "$log"; then
    echo "$suite suite whole, shuffled, at a terminal: passed in ${took} s"
  else
    echo "$suite suite whole, shuffled, at a terminal: FAILED (exit $code, ${took} s):" >&2
    grep -E '^\[  FAILED  \]|Random seed|tried to end' "$log" >&2 || tail -20 "$log" >&2
    status=1
  fi
done
exit "$status"

#!/bin/sh
# Builds the libFuzzer targets (the fuzz preset) and runs every one of them for a set time, all
# at once, each starting from its corpus in fuzz/corpus/<target>/. New inputs, crash
# reproducers and each run's log stay in <build>/fuzz-work/<target>/; the corpora in the source
# tree are only read. A summary of executions and findings is printed at the end.
#
#   scripts/fuzz.sh [seconds per target, default 600] [processes per target, default 2]
#
# FUZZ_BUILD_DIR names another build directory than the preset's build/fuzz.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
procs=${2:-2}
build=${FUZZ_BUILD_DIR:-build/fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build"

work=$build/fuzz-work
mkdir -p "$work"
# A visit that ends inside a help page or the score table unwinds past their screen buffers;
# the program itself exits at that point, so only the in-process whole-game run sees these.
printf 'leak:SolitHelp\nleak:SolitHighScores\n' >"$work/lsan.supp"

for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  dir=$work/$name
  mkdir -p "$dir/corpus" "$dir/crashes"
  # A whole game per input is slow beside the parsers: it gets one process more.
  n=$procs
  [ "$name" != fuzz_game ] || n=$((procs + 1))
  (
    cd "$dir"
    LSAN_OPTIONS="suppressions=$work/lsan.supp" "$exe" -fork="$n" \
      -max_total_time="$seconds" -timeout=20 -ignore_crashes=1 -artifact_prefix=crashes/ \
      corpus "$root/fuzz/corpus/$name" >run.log 2>&1 || true
  ) &
done
wait

status=0
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  dir=$work/$name
  # The last progress line: total executions, coverage, corpus, and crashes found.
  last=$(grep -E '^#[0-9]+' "$dir/run.log" | tail -n 1)
  found=$(find "$dir/crashes" -type f | wc -l)
  echo "$name: $last"
  echo "$name: $found reproducer(s) in $dir/crashes"
  [ "$found" -eq 0 ] || status=1
done
exit $status

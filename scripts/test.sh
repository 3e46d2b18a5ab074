#!/bin/sh
# Builds the three builds (x86-64, ASan+UBSan, 32-bit x86) with warnings as errors and runs the whole
# suite on each, after checking that every source file is formatted and that the door's files
# depend on each other without a cycle.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --if-missing
./scripts/check-format.sh
for preset in default asan m32; do
  cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build --preset "$preset"
  if [ "$preset" = default ]; then ./scripts/check-cycles.sh build/default; fi
  ctest --preset "$preset"
done

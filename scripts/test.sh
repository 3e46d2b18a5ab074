#!/bin/sh
# Builds the three builds (x86-64, ASan+UBSan, 32-bit x86) with warnings as errors and runs the whole
# suite on each, after checking that every source file is formatted.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --if-missing
./scripts/check-format.sh
for preset in default asan m32; do
  cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

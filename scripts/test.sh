#!/bin/sh
# Builds the three builds (x86-64, ASan+UBSan, 32-bit x86) and runs the whole suite on each.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
for preset in default asan m32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

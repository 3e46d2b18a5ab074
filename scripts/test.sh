#!/bin/sh
# Builds the three builds (x86-64, ASan+UBSan, 32-bit x86) with warnings as errors and runs the whole
# suite on each, after checking that every source file is formatted and that the door's files
# depend on each other without a cycle. Then the release: its four static programs (the ARM build
# trees with the door's and the game's suites, run under qemu-user), its archives and packages,
# proved by tests/release/check.sh while the other builds run.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --if-missing
./scripts/check-format.sh

TANDRELLE_RELEASE_TESTS="arm64 armhf" ./scripts/release.sh build/dist
# The visits spend most of their time in the title's pause: they run beside the builds.
tests/release/check.sh build/dist build/release-check >build/release-check.log 2>&1 &
check=$!

for preset in default asan m32; do
  cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build --preset "$preset"
  if [ "$preset" = default ]; then ./scripts/check-cycles.sh build/default; fi
  ctest --preset "$preset"
done

# The emulated suites: the door's, the game's and the corpus replays (the end-to-end tests
# measure real-time behaviour that emulation slows beyond their windows).
tests/release/qemu-binfmt.sh
for arch in arm64 armhf; do
  ctest --preset "linux-$arch" -L '^(door|game|corpus)$'
done

status=0
wait $check || status=$?
cat build/release-check.log
if [ $status -ne 0 ]; then
  echo "release check failed" >&2
  exit 1
fi

#!/bin/sh
# Builds the three Linux builds (x86-64, ASan+UBSan, 32-bit x86) and the two Windows builds
# (64-bit and 32-bit, MinGW-w64) with warnings as errors, after checking that every source file is
# formatted and that the door's files depend on each other without a cycle, and runs the whole
# suite on each: the Windows ones under Wine, alongside the Linux ones (their end-to-end visits
# spend most of their time waiting out the title in real time). Before them the release: its four
# static Linux programs (the ARM build trees with the door's and the game's suites, run under
# qemu-user at the end), its two Windows programs (in the win64 and win32 trees, configured as
# below, so that their suites run on the programs the zips hold), its archives, packages and
# zips, proved by tests/release/check.sh alongside. And the door under the real boards, ENiGMA½
# and WWIV, built from their sources once into a cache (tests/boards/stage.py).
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --if-missing
./scripts/check-format.sh
mkdir -p build
# No test may change a system file: the devices the tests come nearest to are compared at the end.
devices_before=$(./scripts/devices.sh)

# The real boards the door is tried under, built once into a cache outside the tree (a warm
# cache makes this nothing): beside everything else, played after the default build.
tests/boards/stage.py --build-only >build/boards-build.log 2>&1 &
boards_build=$!

TANDRELLE_RELEASE_TESTS="arm64 armhf" ./scripts/release.sh build/dist
# The visits spend most of their time in the title's pause: they run beside the builds.
tests/release/check.sh build/dist build/release-check >build/release-check.log 2>&1 &
check=$!

# One Wine prefix for the run, made once, and one Wine server kept up for all its programs.
WINEPREFIX="$PWD/build/wineprefix"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
windows() {
  # The server and Wine's own services are started here, with nothing of the tests' open: a
  # service started by a test would hold that test's output open and stall ctest.
  (wineserver -p && wineboot -i) </dev/null >/dev/null 2>&1 &
  boot=$!
  for preset in win64 win32; do
    cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    cmake --build --preset "$preset"
  done
  wait "$boot" || true  # a prefix made before may report that it was there
  status=0
  # A Wine visit that fails once is run again: under a loaded machine Wine's server has been
  # seen to lose its socket directory mid-visit. A fault of the door fails both runs.
  ctest --preset win64 --repeat until-pass:2 >build/win64.log 2>&1 &
  w64=$!
  ctest --preset win32 --repeat until-pass:2 >build/win32.log 2>&1 &
  w32=$!
  wait "$w64" || status=1
  wait "$w32" || status=1
  cat build/win64.log build/win32.log
  wineserver -k || true
  return "$status"
}
windows >build/windows.log 2>&1 &
windows_job=$!

linux_status=0
for preset in default asan m32; do
  cmake --preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build --preset "$preset"
  if [ "$preset" = default ]; then
    ./scripts/check-cycles.sh build/default
    # The door through a real board's telnet port, beside the other builds and suites (its
    # build, still running or not, is waited for under the cache's lock).
    tests/boards/stage.py --door build/default/src/game/tandrell \
      --caller build/default/tests/boards/board_caller >build/boards.log 2>&1 &
    boards=$!
  fi
  ctest --preset "$preset" || linux_status=1
  # Each suite once more as one whole program, shuffled, at a (pseudo-)terminal.
  if [ "$preset" = default ]; then ./scripts/run-suites.sh build/default || linux_status=1; fi
done

# The emulated suites: the door's, the game's and the corpus replays (the end-to-end tests'
# real-time windows do not hold under emulation). Left out there too: the stalled-line tests,
# which speed the door up with libfaketime (a static program takes no preloaded library), and
# the tests of real signals, which qemu-user delivers through its own handlers (it keeps some
# real-time signals for itself); the native builds run them all.
tests/release/qemu-binfmt.sh
emulated_out='^(StalledCaller\.|Signals/DoorSignal\.|PtyCaller\.KeysThatAreSignals)'
for arch in arm64 armhf; do
  ctest --preset "linux-$arch" -L '^(door|game|corpus)$' -E "$emulated_out" || linux_status=1
done

boards_status=0
wait "$boards_build" || boards_status=1
wait "$boards" || boards_status=1
cat build/boards-build.log build/boards.log
[ "$boards_status" -eq 0 ] || echo "The real boards' stage failed (build/boards.log)." >&2

release_status=0
wait "$check" || release_status=1
cat build/release-check.log
[ "$release_status" -eq 0 ] || echo "The release check failed (build/release-check.log)." >&2
windows_status=0
wait "$windows_job" || windows_status=1
cat build/windows.log
[ "$windows_status" -eq 0 ] || echo "The Windows builds failed (build/windows.log)." >&2
devices_status=0
devices_after=$(./scripts/devices.sh)
if [ "$devices_after" != "$devices_before" ]; then
  printf 'A test changed a system device. Before:\n%s\nAfter:\n%s\n' "$devices_before" \
    "$devices_after" >&2
  devices_status=1
fi
[ "$linux_status" -eq 0 ] && [ "$windows_status" -eq 0 ] && [ "$release_status" -eq 0 ] &&
  [ "$devices_status" -eq 0 ] && [ "$boards_status" -eq 0 ]

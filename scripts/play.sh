#!/bin/sh
# Builds the door and starts a local game at this console. Installs only what building and
# playing need, and only when something is missing; builds in a tree of its own (no test suite),
# so the default tree's configuration stays as the developer left it.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --play --if-missing
cmake --preset default -B build/play -DTANDRELLE_TESTS=OFF >/dev/null
cmake --build build/play --target tandrell
dir=build/play/src/game
[ -f "$dir/TANDRELL.CFG" ] || cp docs/TANDRELL.CFG.sample "$dir/TANDRELL.CFG"
exec "$dir/tandrell" -L "$@"

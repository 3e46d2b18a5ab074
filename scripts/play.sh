#!/bin/sh
# Builds the door and starts a local game at this console.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tandrell
dir=build/default/src/game
[ -f "$dir/TANDRELL.CFG" ] || cp docs/TANDRELL.CFG.sample "$dir/TANDRELL.CFG"
exec "$dir/tandrell" -L "$@"
